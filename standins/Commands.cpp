/*
 * The simulated server's session commands, plus the table mapping each command word to its
 * handler. A session must set all three modes before login, which runs a two-step dialogue through
 * Session::expect: the username answer installs the password step. kCommands also lists the
 * handlers of the other families, and findCommand looks a word up in it.
 */
#include "standins/Commands.h"

#include <sstream>

#include "standins/CommandFamilies.h"
#include "standins/CommandLine.h"
#include "standins/Session.h"
#include "standins/State.h"

namespace standin {
namespace {

std::string set(Session& session, const std::string& line) {
  std::istringstream words(line);
  std::string word, key, value, extra;
  // Stream extraction splits on whitespace; a fourth word lands in extra and makes the line
  // unknown.
  words >> word >> key >> value >> extra;
  const bool known = (key == "auth_mode" && value == "password") ||
                     (key == "verbose_mode" && (value == "0" || value == "1")) ||
                     (key == "shell_mode" && value == "shell");
  // Only the listed pairs are accepted, so "set verbose_mode 2" is refused.
  if (!known || !extra.empty()) return refusal("unknown setting '" + line.substr(word.size()) + "'");
  session.settingMade(key);
  return kPrompt;
}

// A command of one word: anything after it is refused.
std::string extraWords(const std::string& line) { return CommandLine(line).check({}); }

// An account logs in with its password unless its user is disabled.
std::string password(Session& session, const std::string& name, const std::string& line) {
  std::optional<Account> account = session.folder().account(name);
  bool disabled = false;
  // The last user entry with that name decides, and an account with no user entry is not disabled.
  for (const User& user : load<User>(session.folder()))
    if (user.name == name) disabled = user.access == "disabled";
  // Every failing check gives the same reply, so the reply does not reveal which check failed.
  if (!account || account->password != line || name.empty() || disabled)
    return refusal("login failed for user '" + name + "'");
  session.logIn(account->name, account->level);
  return done("103", "Login successful");
}

std::string login(Session& session, const std::string& line) {
  if (std::string why = extraWords(line); !why.empty()) return refusal(why);
  if (!session.setUp()) return refusal("set auth_mode, verbose_mode and shell_mode before login");
  // This step receives the username as the answer to prompt 101, then replaces itself with the
  // password step, which captures the name by value.
  session.expect([](Session& s, const std::string& name) {
    s.expect([name](Session& s2, const std::string& line) { return password(s2, name, line); });
    return replyLine("102", "Password:");
  });
  return replyLine("101", "Username:");
}

std::string userlevel(Session& session, const std::string& line) {
  if (std::string why = extraWords(line); !why.empty()) return refusal(why);
  return "VQ> 135 User: " + session.user() + "\nLevel: " + session.level() + "\n" + kPrompt;
}

std::string nop(Session&, const std::string& line) {
  if (std::string why = extraWords(line); !why.empty()) return refusal(why);
  return kPrompt;
}

std::string bye(Session& session, const std::string& line) {
  if (std::string why = extraWords(line); !why.empty()) return refusal(why);
  // The Bye reply is still returned, and the session ends after it is sent.
  session.endAfterReply();
  return replyLine("999", "Bye");
}

// Each entry gives the word, a flag and the handler, and the rule commands add a further true;
// exit shares bye's handler, and neither flag is read in this file.
const Command kCommands[] = {
    {"set", false, set},
    {"login", false, login},
    {"userlevel", true, userlevel},
    {"nop", false, nop},
    {"bye", false, bye},
    {"exit", false, bye},
    {"userlist", true, userlist},
    {"adduser", true, adduser},
    {"deleteuser", true, deleteuser},
    {"enableuser", true, enableuser},
    {"disableuser", true, disableuser},
    {"passwd", true, passwd},
    {"nodelist", true, nodelist},
    {"nodeadd", true, nodeadd},
    {"nodedel", true, nodedel},
    {"nodestart", true, nodestart},
    {"nodestop", true, nodestop},
    {"history", true, history},
    {"suspend", true, suspend},
    {"terminate", true, terminate},
    {"broadcast", true, broadcast},
    {"message", true, message},
    {"getlog", true, getlog},
    {"rulelist", true, rulelist, true},
    {"ruleadd", true, ruleadd, true},
    {"ruledel", true, ruledel, true},
    {"configure", true, configure},
    {"getstat", true, getstat},
};

}  // namespace

// A linear, exact and case-sensitive search that returns nullptr for an unknown word.
const Command* findCommand(const std::string& word) {
  for (const Command& command : kCommands)
    if (word == command.word) return &command;
  return nullptr;
}

}  // namespace standin
