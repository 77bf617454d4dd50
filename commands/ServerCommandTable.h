#pragma once
// The server commands the console speaks, each a reply sequence with the
// interpreter that runs it, and the fixed sequences of set-up, login and
// exit. Each built when first asked for, shared, never changed.
#include <string>
#include <vector>

#include "link/ReplySequence.h"

struct ServerCommand {
  // Matched as a prefix of the name asked for.
  std::string name;
  ReplySequence sequence;
  // True: run with VQCommander::exec_new (error replies land in the result
  // text); false: with VQCommander::exec.
  bool keepsErrorReplies;
};

namespace ServerCommandTable {

// Every command, in the order in which names are tried.
const std::vector<ServerCommand>& commands();

// The first command whose name is a prefix of name, or nullptr.
const ServerCommand* find(const std::string& name);

// The password-change command whose answers fit the prompts that the server
// asks the logged-in account. Both send the same "passwd" line, and the
// server chooses its prompts by the account's level: an administrator is
// asked only for the new password, twice ("changeadminpassword"), any other
// account first for its current password ("changeuserpassword"). So an
// administrator's current password, when given, is not sent: answering
// the server's first prompt with it would make the change fail as a
// mismatch of the new passwords.
const char* passwordChangeCommand(bool administrator);

// Protocol set-up: passes up to two replies 208 and answers three prompts
// with the "set" lines, ending at a fourth prompt.
const ReplySequence& initSequence();
// Sends "login" and answers 101 with login_username and 102 with
// login_password, then expects 103 and the prompt.
const ReplySequence& loginSequence();
// Sends "exit" and expects 999.
const ReplySequence& exitSequence();

}  // namespace ServerCommandTable
