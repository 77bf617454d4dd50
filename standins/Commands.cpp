#include "standins/Commands.h"

#include <sstream>

#include "standins/Session.h"

namespace standin {
namespace {

std::string error(const std::string& text) { return "VQ> 500 ERROR: " + text + "\n" + kPrompt; }

std::string set(Session&, const std::string& line) {
  std::istringstream words(line);
  std::string word, key, value, extra;
  words >> word >> key >> value >> extra;
  const bool known = (key == "auth_mode" && value == "password") ||
                     (key == "verbose_mode" && (value == "0" || value == "1")) ||
                     (key == "shell_mode" && value == "shell");
  if (!known || !extra.empty()) return error("unknown setting '" + line.substr(word.size()) + "'");
  return kPrompt;
}

std::string login(Session& session, const std::string&) {
  session.beginLogin();
  return "VQ> 101 Username:\n";
}

std::string userlevel(Session& session, const std::string&) {
  return "VQ> 135 User: " + session.user() + "\nLevel: " + session.level() + "\n" + kPrompt;
}

std::string nop(Session&, const std::string&) { return kPrompt; }

std::string bye(Session& session, const std::string&) {
  session.endAfterReply();
  return "VQ> 999 Bye\n";
}

const Command kCommands[] = {
    {"set", false, set},
    {"login", false, login},
    {"userlevel", true, userlevel},
    {"nop", false, nop},
    {"bye", false, bye},
    {"exit", false, bye},
};

}  // namespace

const Command* findCommand(const std::string& word) {
  for (const Command& command : kCommands)
    if (word == command.word) return &command;
  return nullptr;
}

}  // namespace standin
