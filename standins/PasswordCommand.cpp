// Users: changing a password.
//   passwd --username="U" [--system="1"]
// The dialogue depends on the level of the account that asks:
//   administrator  113, [155 with --system], 102 new password, 102 again
//   user           113, 114, [155], 102 current password, 102 new, 102 again
// (the new password is asked for as often as PasswordPrompts.h says).
// A user may change only his own password; a disabled user's password and
// the system password of a user without a system account do not change.
#include <algorithm>

#include "standins/CommandFamilies.h"
#include "standins/CommandLine.h"
#include "standins/PasswordPrompts.h"
#include "standins/Session.h"
#include "standins/State.h"

namespace standin {
namespace {

std::string changePassword(Session& session, const std::string& name, bool system,
                           const std::string& password, bool agree) {
  if (!agree) return refusal("passwords do not match");
  if (password.empty()) return refusal("the password is empty");
  std::vector<Account> accounts = session.folder().accounts();
  Account* account = findBy(accounts, &Account::name, name);
  if (account)
    account->password = password;
  else
    accounts.push_back(Account{name, password, "user"});
  session.folder().writeAccounts(accounts);
  return done("100", "Password of user '" + name + "' changed" + (system ? " on VQ and on the system" : ""));
}

// Asks for the new password, then changes it.
std::string askPassword(Session& session, const std::string& name, bool system) {
  return askNewPassword(session, "New password:", "Retype new password:",
                        [name, system](Session& s, const std::string& password, bool agree) {
                          return changePassword(s, name, system, password, agree);
                        });
}

}  // namespace

std::string passwd(Session& session, const std::string& line) {
  CommandLine command(line);
  std::string why = command.check({"username"}, {"system"});
  if (why.empty()) why = command.empty({"username"});
  if (!why.empty()) return refusal(why);
  std::string name = command.value("username");
  if (command.has("system") && command.value("system") != "0" && command.value("system") != "1")
    return refusal("--system must be \"0\" or \"1\"");
  bool system = command.value("system") == "1";
  std::vector<User> users = load<User>(session.folder());
  const User* user = findBy(users, &User::name, name);
  if (!user) return refusal("unknown user '" + name + "'");
  if (!session.isAdmin() && name != session.user())
    return refusal("permission denied: users may change only their own password");
  if (user->access == "disabled") return refusal("user '" + name + "' is disabled");
  if (system && !user->hasSystemAccount()) return refusal("user '" + name + "' has no system account");

  std::string reply = replyLine("113", "Changing the password of user '" + name + "'");
  if (!session.isAdmin()) reply += replyLine("114", "The current password is needed");
  if (system) reply += replyLine("155", "The system password changes too");
  if (session.isAdmin()) return reply + askPassword(session, name, system);
  session.expect([name, system](Session& s, const std::string& current) {
    std::optional<Account> account = s.folder().account(name);
    if (!account || account->password != current) return refusal("authentication failure");
    return askPassword(s, name, system);
  });
  return reply + replyLine("102", "Current password:");
}

}  // namespace standin
