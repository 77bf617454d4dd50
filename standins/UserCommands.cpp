// Users: the user table, adding, deleting, enabling and disabling.
//   userlist [--username="U"]         149, the user table
//   adduser --username="U" --system="0|1" [--nohome="1"]
//                                     309, 307 and 304 (system account and
//                                     home), 900, then 102 twice for the
//                                     password
//   deleteuser --username="U" [--system="1" [--home="1"] [--systemButRetainPassword]]
//   enableuser --username="U"         disableuser --username="U"
// Changes are administrators' work; the others are refused. An empty user
// name is refused before anything is looked up.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>

#include "standins/CommandFamilies.h"
#include "standins/CommandLine.h"
#include "standins/PasswordPrompts.h"
#include "standins/Session.h"
#include "standins/State.h"
#include "standins/Table.h"

namespace standin {
namespace {

// A valid name has 1 to 32 characters, starts with a letter or '_', and otherwise uses letters,
// digits, '_', '.' and '-'. For example "_svc.1" passes, while "1abc" and "a b" fail. Only adduser
// applies this test; the other commands look the name up as given.
bool validUserName(const std::string& name) {
  if (name.empty() || name.size() > 32 || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
    return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-';
  });
}

// The check of the options, and a user name that is not empty.
std::string named(const CommandLine& command, std::initializer_list<const char*> required,
                  std::initializer_list<const char*> optional = {}, std::initializer_list<const char*> flags = {}) {
  // The name check runs only when the option check has passed, so the first refusal found is the
  // one returned.
  std::string why = command.check(required, optional, flags);
  return why.empty() ? command.empty({"username"}) : why;
}

std::string notAdministrator() { return refusal("permission denied: administrator level required"); }

// Removes every account and profile rule of a user.
void forgetVqData(const ServerFolder& folder, const std::string& name) {
  // Both the accounts and the rules are rewritten, even when the user had none of either.
  std::vector<Account> accounts = folder.accounts();
  std::erase_if(accounts, [&](const Account& a) { return a.name == name; });
  folder.writeAccounts(accounts);
  std::vector<Rule> rules = load<Rule>(folder);
  std::erase_if(rules, [&](const Rule& r) { return r.user == name; });
  save(folder, rules);
}

std::string nextUid(std::vector<User>& users) {
  // Counting starts at 999, so the first system account gets uid 1000. Users with uid "na" are
  // skipped, and a non-numeric uid reads as 0 and raises nothing. For uids 1000 and 1004 the
  // result is "1005".
  long highest = 999;
  for (const User& u : users)
    if (u.hasSystemAccount()) highest = std::max(highest, std::atol(u.uid.c_str()));
  return std::to_string(highest + 1);
}

// The end of an adduser dialogue: the password has arrived as often as the
// server asks for it.
std::string addUser(Session& session, const std::string& name, bool system, const std::string& password,
                    bool agree) {
  const ServerFolder& folder = session.folder();
  // Agreement is checked before emptiness, so two mismatched entries are reported as "do not
  // match" even when one of them is empty.
  if (!agree) return refusal("passwords do not match");
  if (password.empty()) return refusal("the password is empty");
  // The users are loaded afresh and the existence check is repeated, because the file is reread on
  // each command and may differ from what adduser saw when the dialogue began.
  std::vector<User> users = load<User>(folder);
  User* user = findBy(users, &User::name, name);
  // An existing entry that is not yet a VQ user may become one with --system="0"; with
  // --system="1", any existing name is refused.
  if (user && (user->vqUser == "yes" || system)) return refusal("user '" + name + "' already exists");
  if (!user) {
    // A user without a system account gets "na" in every system field. A system user gets the next
    // uid, gid "100", /home/name and /bin/bash.
    User added{name, "na", "na", "na", "na", "na", "", "yes", "enabled"};
    if (system) added = User{name, nextUid(users), "100", "", "/home/" + name, "/bin/bash", "", "yes", "enabled"};
    users.push_back(added);
  } else {
    // For an existing system user who joins VQ, only the VQ fields change and the system fields
    // stay as they were.
    user->vqUser = "yes";
    user->access = "enabled";
  }
  save(folder, users);
  std::vector<Account> accounts = folder.accounts();
  // Any earlier account of the same name is replaced, so the new password takes over at level
  // "user".
  std::erase_if(accounts, [&](const Account& a) { return a.name == name; });
  accounts.push_back(Account{name, password, "user"});
  folder.writeAccounts(accounts);
  return done("100", "User '" + name + "' added");
}

std::string setAccess(Session& session, const std::string& line, const std::string& access) {
  CommandLine command(line);
  if (std::string why = named(command, {"username"}); !why.empty()) return refusal(why);
  if (!session.isAdmin()) return notAdministrator();
  std::string name = command.value("username");
  std::vector<User> users = load<User>(session.folder());
  User* user = findBy(users, &User::name, name);
  if (!user) return refusal("unknown user '" + name + "'");
  // Only VQ users can be enabled or disabled. Asking for the access the user already has is
  // refused rather than passed over.
  if (user->vqUser != "yes") return refusal("user '" + name + "' is not a VQ user");
  if (user->access == access) return refusal("user '" + name + "' is already " + access);
  user->access = access;
  save(session.folder(), users);
  return done("100", "User '" + name + "' " + access);
}

}  // namespace

std::string userlist(Session& session, const std::string& line) {
  CommandLine command(line);
  if (std::string why = named(command, {}, {"username"}); !why.empty()) return refusal(why);
  std::vector<User> users = load<User>(session.folder());
  // The filter keeps exact name matches only. No match is refused here, while an unfiltered empty
  // list yields a table with headings and no rows.
  if (command.has("username")) {
    std::string name = command.value("username");
    std::erase_if(users, [&](const User& u) { return u.name != name; });
    if (users.empty()) return refusal("unknown user '" + name + "'");
  }
  // The accounts are read once: a long user list asks for each user.
  std::set<std::string> withPassword;
  // VQ Password is "yes" for any name found in the accounts, whatever that user's vquser field
  // says.
  for (const Account& account : session.folder().accounts()) withPassword.insert(account.name);
  std::vector<std::vector<std::string>> rows;
  for (const User& u : users) {
    std::string password = withPassword.count(u.name) ? "yes" : "no";
    rows.push_back({u.name, u.uid, u.gid, u.home, u.shell, u.gecos, u.expire, password, u.vqUser, u.access});
  }
  return replyLine("149", command.has("username") ? "User " + command.value("username") : "User list") +
         formatTable({"Username", "User ID", "Group ID", "Home directory", "Default shell", "Gecos",
                      "Expire", "VQ Password", "VQ User", "Access"},
                     rows) +
         kPrompt;
}

std::string adduser(Session& session, const std::string& line) {
  CommandLine command(line);
  if (std::string why = named(command, {"username", "system"}, {"nohome"}); !why.empty()) return refusal(why);
  if (!session.isAdmin()) return notAdministrator();
  std::string name = command.value("username"), system = command.value("system");
  if (!validUserName(name)) return refusal("invalid user name '" + name + "'");
  if (system != "0" && system != "1") return refusal("--system must be \"0\" or \"1\"");
  std::vector<User> users = load<User>(session.folder());
  // This check gives its refusal before any password prompt; addUser repeats it when the dialogue
  // ends.
  if (const User* user = findBy(users, &User::name, name); user && (user->vqUser == "yes" || system == "1"))
    return refusal("user '" + name + "' already exists");
  // The 304 line appears only for a system account without --nohome="1". For example, --system="1"
  // --nohome="1" gives 309 and 307 but no 304.
  bool withSystem = system == "1", home = withSystem && command.value("nohome") != "1";
  // The returned prompt text comes after the 309, 307, 304 and 900 lines. Nothing is written until
  // the dialogue ends and addUser runs.
  const std::string prompt =
      askNewPassword(session, "Password:", "Retype password:",
                     [name, withSystem](Session& s, const std::string& password, bool agree) {
                       return addUser(s, name, withSystem, password, agree);
                     });
  return replyLine("309", "Adding user '" + name + "'") +
         (withSystem ? replyLine("307", "Creating the system account of '" + name + "'") : "") +
         (home ? replyLine("304", "Creating the home directory /home/" + name) : "") +
         replyLine("900", "Checking the VQ user database") + prompt;
}

std::string deleteuser(Session& session, const std::string& line) {
  CommandLine command(line);
  if (std::string why = named(command, {"username"}, {"system", "home"}, {"systemButRetainPassword"});
      !why.empty())
    return refusal(why);
  if (!session.isAdmin()) return notAdministrator();
  const ServerFolder& folder = session.folder();
  std::string name = command.value("username");
  bool system = command.value("system") == "1", retain = command.has("systemButRetainPassword");
  std::vector<User> users = load<User>(folder);
  User* user = findBy(users, &User::name, name);
  if (!user) return refusal("unknown user '" + name + "'");
  // The existence check comes first, so an unknown name reports "unknown user" even when it
  // matches the logged-in user.
  if (name == session.user()) return refusal("cannot delete the account you are logged in with");
  if (retain && !system) return refusal("--systemButRetainPassword needs --system=\"1\"");
  // The home note appears only with --system="1", --home="1" and an existing system account;
  // --home given without --system is accepted and has no effect.
  std::string home = system && command.value("home") == "1" && user->hasSystemAccount()
                         ? "; home directory " + user->home + " removed"
                         : "";
  std::string text;
  // There are three paths. Retaining resets the system fields to "na" and keeps the VQ data.
  // --system="1" removes the entry and all VQ data. Otherwise only the VQ side is removed.
  if (retain) {
    if (!user->hasSystemAccount()) return refusal("user '" + name + "' has no system account");
    *user = User{name, "na", "na", "na", "na", "na", user->expire, user->vqUser, user->access};
    text = "System account of user '" + name + "' removed, VQ password kept";
  } else if (system) {
    std::erase_if(users, [&](const User& u) { return u.name == name; });
    forgetVqData(folder, name);
    text = "User '" + name + "' removed from VQ and from the system";
  } else {
    // Removing only the VQ side needs a VQ user; a user who has just a system account is refused.
    if (user->vqUser != "yes") return refusal("user '" + name + "' is not a VQ user");
    user->vqUser = "no";
    user->access = "na";
    // A VQ-only user has nothing left after this, so the whole entry is removed.
    if (!user->hasSystemAccount()) std::erase_if(users, [&](const User& u) { return u.name == name; });
    forgetVqData(folder, name);
    text = "User '" + name + "' removed from VQ";
  }
  // forgetVqData has already written the accounts and rules, so the users file is the last of the
  // three to be saved.
  save(folder, users);
  return done("100", text + home);
}

std::string enableuser(Session& session, const std::string& line) { return setAccess(session, line, "enabled"); }

std::string disableuser(Session& session, const std::string& line) {
  return setAccess(session, line, "disabled");
}

}  // namespace standin
