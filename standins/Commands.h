#pragma once
// The command table of the simulated server: the first word of a line
// selects the entry. Each handler returns the whole reply, prompt included
// where the server goes on.
#include <string>

namespace standin {

class Session;

using CommandHandler = std::string (*)(Session& session, const std::string& line);

struct Command {
  const char* word;
  bool needsLogin;
  CommandHandler handler;
  // A version 1 server does not know the command.
  bool newerThanVersionOne = false;
};

// The entry for word, or nullptr.
const Command* findCommand(const std::string& word);

}  // namespace standin
