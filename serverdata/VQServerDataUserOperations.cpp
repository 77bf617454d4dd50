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

void log(const std::string& text, const char* level = "DEBUG") { VIVerezidLog::log(text, level, "VQServerData"); }

// " --name=\"value\""
std::string option(const char* name, const std::string& value) {
  return std::string(" --") + name + "=\"" + value + "\"";
}

bool allSendable(std::initializer_list<const std::string*> values) {
  for (const std::string* value : values)
    if (!ServerOperation::isSendable(*value)) return false;
  return true;
}

// Runs command with its arguments (the command line and the answers to
// its prompts), then refreshes a list, unless the command was refused
// before sending.
Outcome runAndRefresh(VQServerData& server, const std::string& command, VQCommander::Arguments arguments,
                      void (VQServerData::*refresh)()) {
  Outcome outcome = ServerOperation::run(server.getVQServerCommander(), command, arguments);
  if (outcome.refused != ServerOperation::Refusal::None) return outcome;
  if (refresh) (server.*refresh)();
  return outcome;
}

Outcome invalid() { return ServerOperation::refusal(ServerOperation::Refusal::InvalidValue); }

}  // namespace

Outcome VQServerData::addUser(const std::string& userName, const std::string& password, bool addToSystem,
                              bool createHome) {
  if (!allSendable({&userName}) || !ServerOperation::isSendableAtPrompt(password)) return invalid();
  std::string line = "adduser" + option("username", userName) + option("system", addToSystem ? "1" : "0");
  if (!createHome) line += option("nohome", "1");
  return runAndRefresh(*this, "adduser", {{"useraddcommand", line}, {"password", password}},
                       &VQServerData::refreshUsersData);
}

Outcome VQServerData::delUser(const std::string& userName, const std::string& removal,
                              const std::string& deleteHome) {
  if (!allSendable({&userName, &removal, &deleteHome})) return invalid();
  std::string line = "deleteuser" + option("username", userName) + "  ";
  if (removal.find("fromVQ") != std::string::npos) line += " ";
  if (removal.find("fromSystem") != std::string::npos) {
    line += " --system=\"1\" ";
    if (deleteHome == "yes") line += " --home=\"1\" ";
  }
  if (removal.find("fromSystemButRetainPassword") != std::string::npos) line += " --systemButRetainPassword ";
  return runAndRefresh(*this, "deluser", {{"userdelcommand", line}}, &VQServerData::refreshUsersData);
}

Outcome VQServerData::enableUser(const std::string& userName) {
  if (!allSendable({&userName})) return invalid();
  return runAndRefresh(*this, "enableuser", {{"userenablecommand", "enableuser" + option("username", userName)}},
                       &VQServerData::refreshUsersData);
}

Outcome VQServerData::disableUser(const std::string& userName) {
  if (!allSendable({&userName})) return invalid();
  return runAndRefresh(*this, "disableuser",
                       {{"userdisablecommand", "disableuser" + option("username", userName)}},
                       &VQServerData::refreshUsersData);
}

namespace {

// The password change of both password methods. The server asks an
// administrator only for the new password and any other account first
// for its current one: the dialogue follows the account's level, and an
// administrator's current password, never sent, is not looked at.
Outcome changePassword(VQServerData& server, const std::string& userName, const std::string& newPassword,
                       const std::string& currentPassword, const std::string& setToSystemToo,
                       void (VQServerData::*refresh)()) {
  if (!allSendable({&userName}) || !ServerOperation::isSendableAtPrompt(newPassword)) return invalid();
  std::string line = "passwd" + option("username", userName);
  if (TextFields::isTrue(setToSystemToo)) line += option("system", "1");
  const bool administrator = server.isAdmin() == 1;
  // Only an administrator changes a password without the current one.
  if (!administrator && (currentPassword.empty() || !ServerOperation::isSendableAtPrompt(currentPassword)))
    return invalid();
  VQCommander::Arguments arguments{{"userchangepasswordcommand", line}, {"newpassword", newPassword}};
  if (!administrator) arguments.emplace_back("currentpassword", currentPassword);
  log("changing the password of '" + userName + "' as " + (administrator ? "an administrator" : "a user"));
  return runAndRefresh(server, ServerCommandTable::passwordChangeCommand(administrator), arguments, refresh);
}

}  // namespace

Outcome VQServerData::changeAccountPassword(const std::string& userName, const std::string& newPassword,
                                            const std::string& setToSystemToo, const std::string& currentPassword) {
  return changePassword(*this, userName, newPassword, currentPassword, setToSystemToo, nullptr);
}

Outcome VQServerData::changeUserPassword(const std::string& userName, const std::string& newPassword,
                                         const std::string& currentPassword, const std::string& setToSystemToo) {
  return changePassword(*this, userName, newPassword, currentPassword, setToSystemToo,
                        &VQServerData::refreshUsersData);
}

Outcome VQServerData::addNode(const std::string& host, const std::string& port, const std::string& connectionType) {
  if (!allSendable({&host, &port, &connectionType})) return invalid();
  const std::string line =
      "nodeadd" + option("host", host) + option("port", port) + option("connection", connectionType);
  return runAndRefresh(*this, "nodeadd", {{"nodeaddcommand", line}}, &VQServerData::refreshNodesData);
}

Outcome VQServerData::startNode(const std::string& node) {
  if (!allSendable({&node})) return invalid();
  return runAndRefresh(*this, "nodestart", {{"nodestartcommand", "nodestart" + option("node", node)}},
                       &VQServerData::refreshNodesData);
}

Outcome VQServerData::stopNode(const std::string& node) {
  if (!allSendable({&node})) return invalid();
  return runAndRefresh(*this, "nodestop", {{"nodestopcommand", "nodestop" + option("node", node)}},
                       &VQServerData::refreshNodesData);
}

Outcome VQServerData::delNode(const std::string& node) {
  if (!allSendable({&node})) return invalid();
  return runAndRefresh(*this, "nodedel", {{"nodedelcommand", "nodedel" + option("node", node)}},
                       &VQServerData::refreshNodesData);
}
