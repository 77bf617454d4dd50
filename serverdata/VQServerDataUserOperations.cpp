// The operations on the server's users and nodes: each sends one command
// line and then reloads the list it changed.
#include <initializer_list>

#include "commands/ServerCommandTable.h"
#include "commands/ServerOperation.h"
#include "commands/VQServerCommander.h"
#include "serverdata/VQServerData.h"
#include "startup/TextFields.h"
#include "startup/VIVerezidLog.h"

namespace {

using ServerOperation::Outcome;

// The level defaults to DEBUG, and every caller in this file uses that default.
void log(const std::string& text, const char* level = "DEBUG") { VIVerezidLog::log(text, level, "VQServerData"); }

// " --name=\"value\""
std::string option(const char* name, const std::string& value) {
  // For example, option("port", "22") gives ` --port="22"`; the value goes in as it is, so callers
  // check it with isSendable first.
  return std::string(" --") + name + "=\"" + value + "\"";
}

// Stops at the first value isSendable rejects, so one bad field refuses the whole operation before
// anything is sent.
bool allSendable(std::initializer_list<const std::string*> values) {
  for (const std::string* value : values)
    if (!ServerOperation::isSendable(*value)) return false;
  return true;
}

// The list an operation changes.
enum class Changed { Nothing, Users, Nodes };

// Runs command with its arguments (the command line and the answers to
// its prompts), then refreshes the list it changed, unless the command was
// refused before sending.
Outcome runAndRefresh(VQServerData& server, const std::string& command, VQCommander::Arguments arguments,
                      Changed changed) {
  Outcome outcome = ServerOperation::run(server.getVQServerCommander(), command, arguments);
  // Only a refusal skips the refresh; any other outcome, whatever the server answered, reloads the
  // changed list through the refresh methods, which store it even when it is empty.
  if (outcome.refused != ServerOperation::Refusal::None) return outcome;
  if (changed == Changed::Users) server.refreshUsersData();
  if (changed == Changed::Nodes) server.refreshNodesData();
  return outcome;
}

// Every validation failure in this file returns this outcome; nothing is sent and no list is
// reloaded.
Outcome invalid() { return ServerOperation::refusal(ServerOperation::Refusal::InvalidValue); }

}  // namespace

Outcome VQServerData::addUser(const std::string& userName, const std::string& password, bool addToSystem,
                              bool createHome) {
  // The password is sent as the answer to a prompt, not on the command line, so it gets the prompt
  // check instead of isSendable.
  if (!allSendable({&userName}) || !ServerOperation::isSendableAtPrompt(password)) return invalid();
  std::string line = "adduser" + option("username", userName) + option("system", addToSystem ? "1" : "0");
  // The home directory is made by default; only createHome false adds the nohome option.
  if (!createHome) line += option("nohome", "1");
  return runAndRefresh(*this, "adduser", {{"useraddcommand", line}, {"password", password}},
                       Changed::Users);
}

Outcome VQServerData::delUser(const std::string& userName, const std::string& removal,
                              const std::string& deleteHome) {
  // All three strings are checked, even though removal and deleteHome only decide which options
  // are added.
  if (!allSendable({&userName, &removal, &deleteHome})) return invalid();
  std::string line = "deleteuser" + option("username", userName) + "  ";
  if (removal.find("fromVQ") != std::string::npos) line += " ";
  // These are substring matches, so removal can name several targets at once; for example,
  // "fromVQ,fromSystem" adds --system and, with deleteHome "yes", also --home.
  if (removal.find("fromSystem") != std::string::npos) {
    line += " --system=\"1\" ";
    // Only the exact text "yes" deletes the home, and only together with system removal.
    if (deleteHome == "yes") line += " --home=\"1\" ";
  }
  // Because "fromSystemButRetainPassword" also contains "fromSystem", it gets the --system part
  // above as well as this option.
  if (removal.find("fromSystemButRetainPassword") != std::string::npos) line += " --systemButRetainPassword ";
  return runAndRefresh(*this, "deluser", {{"userdelcommand", line}}, Changed::Users);
}

Outcome VQServerData::enableUser(const std::string& userName) {
  if (!allSendable({&userName})) return invalid();
  return runAndRefresh(*this, "enableuser", {{"userenablecommand", "enableuser" + option("username", userName)}},
                       Changed::Users);
}

Outcome VQServerData::disableUser(const std::string& userName) {
  if (!allSendable({&userName})) return invalid();
  return runAndRefresh(*this, "disableuser",
                       {{"userdisablecommand", "disableuser" + option("username", userName)}},
                       Changed::Users);
}

namespace {

// The password change of both password methods. The server asks an
// administrator only for the new password and any other account first
// for its current one: the dialogue follows the account's level, and an
// administrator's current password, never sent, is not looked at.
Outcome changePassword(VQServerData& server, const std::string& userName, const std::string& newPassword,
                       const std::string& currentPassword, const std::string& setToSystemToo,
                       Changed refresh) {
  if (!allSendable({&userName}) || !ServerOperation::isSendableAtPrompt(newPassword)) return invalid();
  std::string line = "passwd" + option("username", userName);
  if (TextFields::isTrue(setToSystemToo)) line += option("system", "1");
  // Only isAdmin() equal to 1 counts as an administrator; any other value takes the ordinary user
  // path.
  const bool administrator = server.isAdmin() == 1;
  // Only an administrator changes a password without the current one.
  if (!administrator && (currentPassword.empty() || !ServerOperation::isSendableAtPrompt(currentPassword)))
    return invalid();
  VQCommander::Arguments arguments{{"userchangepasswordcommand", line}, {"newpassword", newPassword}};
  // The current password is added only for a non-administrator, after the new one; an
  // administrator's currentPassword is never sent.
  if (!administrator) arguments.emplace_back("currentpassword", currentPassword);
  log("changing the password of '" + userName + "' as " + (administrator ? "an administrator" : "a user"));
  // The command comes from passwordChangeCommand by level, so the two dialogues run through
  // different command entries.
  return runAndRefresh(server, ServerCommandTable::passwordChangeCommand(administrator), arguments, refresh);
}

}  // namespace

Outcome VQServerData::changeAccountPassword(const std::string& userName, const std::string& newPassword,
                                            const std::string& setToSystemToo, const std::string& currentPassword) {
  // Changing an account's own password reloads no list.
  return changePassword(*this, userName, newPassword, currentPassword, setToSystemToo, Changed::Nothing);
}

Outcome VQServerData::changeUserPassword(const std::string& userName, const std::string& newPassword,
                                         const std::string& currentPassword, const std::string& setToSystemToo) {
  // The same change as changeAccountPassword, followed by a reload of the user list.
  return changePassword(*this, userName, newPassword, currentPassword, setToSystemToo,
                        Changed::Users);
}

Outcome VQServerData::addNode(const std::string& host, const std::string& port, const std::string& connectionType) {
  // Host, port and connection type only need to be sendable; the port is not checked for digits
  // here.
  if (!allSendable({&host, &port, &connectionType})) return invalid();
  const std::string line =
      "nodeadd" + option("host", host) + option("port", port) + option("connection", connectionType);
  return runAndRefresh(*this, "nodeadd", {{"nodeaddcommand", line}}, Changed::Nodes);
}

// Start, stop and delete each send one line with --node and then reload the node list unless the
// operation was refused.
Outcome VQServerData::startNode(const std::string& node) {
  if (!allSendable({&node})) return invalid();
  return runAndRefresh(*this, "nodestart", {{"nodestartcommand", "nodestart" + option("node", node)}},
                       Changed::Nodes);
}

Outcome VQServerData::stopNode(const std::string& node) {
  if (!allSendable({&node})) return invalid();
  return runAndRefresh(*this, "nodestop", {{"nodestopcommand", "nodestop" + option("node", node)}},
                       Changed::Nodes);
}

Outcome VQServerData::delNode(const std::string& node) {
  if (!allSendable({&node})) return invalid();
  return runAndRefresh(*this, "nodedel", {{"nodedelcommand", "nodedel" + option("node", node)}},
                       Changed::Nodes);
}
