#include "commands/ServerCommandTable.h"

namespace ServerCommandTable {
namespace {

// Short forms of the steps.
ReplyStep nowReset() { return {"", StepAction::ResetResult, {}}; }
ReplyStep nowSend(const std::string& text) { return {"", StepAction::SendStrBytes, {text}}; }
ReplyStep nowSendArgument(const std::string& name) { return {"", StepAction::SendStrParameterBytes, {name}}; }
ReplyStep bodyPush() { return {"*", StepAction::PushResult, {}}; }
ReplyStep reply(const std::string& code) { return {code, StepAction::DoNothing, {}}; }
ReplyStep replyReset(const std::string& code) { return {code, StepAction::ResetResult, {}}; }
ReplyStep replySend(const std::string& code, const std::string& text) {
  return {code, StepAction::SendStrBytes, {text}};
}
ReplyStep replySendArgument(const std::string& code, const std::string& name) {
  return {code, StepAction::SendStrParameterBytes, {name}};
}
ReplyStep optional(const std::string& code) { return {"|" + code, StepAction::DoNothing, {}}; }
ReplyStep optionalReset(const std::string& code) { return {"|" + code, StepAction::ResetResult, {}}; }
ReplyStep optionalSendArgument(const std::string& code, const std::string& name) {
  return {"|" + code, StepAction::SendStrParameterBytes, {name}};
}

// Sends the command line of argument `name` and collects everything up to
// the prompt.
ReplySequence lineAndBody(const std::string& name) {
  return {nowReset(), nowSendArgument(name), bodyPush(), reply("105")};
}

std::vector<ServerCommand> build() {
  const bool keeps = true, plain = false;
  return {
      {"userlevel", {nowReset(), nowSend("userlevel"), reply("135"), bodyPush(), reply("105")}, plain},
      {"bye", {nowSend("bye"), optional("999")}, plain},
      {"nop", {nowSend("nop"), reply("105")}, keeps},
      {"nodelist", {nowReset(), nowSend("nodelist"), reply("104"), bodyPush(), reply("105")}, keeps},
      {"nodeadd", lineAndBody("nodeaddcommand"), keeps},
      {"nodedel", lineAndBody("nodedelcommand"), keeps},
      {"nodestart", lineAndBody("nodestartcommand"), keeps},
      {"nodestop", lineAndBody("nodestopcommand"), keeps},
      {"userlist", {nowReset(), nowSend("userlist"), bodyPush(), reply("105")}, keeps},
      {"singleuser",
       {nowReset(), nowSendArgument("singleusercommand"), reply("149"), bodyPush(), reply("105")},
       keeps},
      {"showprofiles", lineAndBody("profilescommand"), keeps},
      {"setprofiles", lineAndBody("setprofilescommand"), keeps},
      {"adduser",
       {nowReset(), nowSendArgument("useraddcommand"), optionalReset("309"), optional("307"),
        optional("304"), optional("900"), optionalSendArgument("102", "password"),
        optionalSendArgument("102", "password"), bodyPush(), reply("105")},
       keeps},
      {"deluser", lineAndBody("userdelcommand"), keeps},
      {"enableuser", lineAndBody("userenablecommand"), keeps},
      {"disableuser", lineAndBody("userdisablecommand"), keeps},
      {"changeuserpassword",
       {nowReset(), nowSendArgument("userchangepasswordcommand"), optional("113"), optional("114"),
        optional("155"), optionalSendArgument("102", "currentpassword"),
        optionalSendArgument("102", "newpassword"), optionalSendArgument("102", "newpassword"), bodyPush(),
        reply("105")},
       keeps},
      {"changeadminpassword",
       {nowReset(), nowSendArgument("userchangepasswordcommand"), optional("113"), optional("155"),
        optionalSendArgument("102", "newpassword"), optionalSendArgument("102", "newpassword"), bodyPush(),
        reply("105")},
       keeps},
      {"sessionhistory", lineAndBody("historycommand"), keeps},
      {"suspendsession", {nowReset(), nowSendArgument("suspendcommand"), reply("105")}, keeps},
      {"terminatesession", {nowReset(), nowSendArgument("terminatecommand"), reply("105")}, keeps},
      {"getstat",
       {nowReset(), nowSendArgument("getstatcommand"), replyReset("310"), bodyPush(), reply("105")},
       plain},
      {"broadcast", {nowReset(), nowSendArgument("broadcastcommand"), reply("126"), reply("105")}, plain},
      // The message's reply lines are kept: a refusal shows only there.
      {"message", lineAndBody("messagecommand"), keeps},
      {"configureList",
       {nowReset(), nowSendArgument("configureListCommand"), reply("308"), bodyPush(), reply("105")},
       plain},
      {"configureGetValue",
       {nowReset(), nowSendArgument("configureGetValueCommand"), reply("308"), bodyPush(), reply("105")},
       plain},
      {"configureSet", lineAndBody("configureSetCommand"), keeps},
      {"configureGetDesc",
       {nowReset(), nowSendArgument("configureGetDescCommand"), reply("308"), bodyPush(), reply("105")},
       plain},
      {"getlog", lineAndBody("getlogcommand"), keeps},
  };
}

}  // namespace

const std::vector<ServerCommand>& commands() {
  static const std::vector<ServerCommand> table = build();
  return table;
}

const ServerCommand* find(const std::string& name) {
  for (const ServerCommand& command : commands())
    if (name.starts_with(command.name)) return &command;
  return nullptr;
}

const char* passwordChangeCommand(bool administrator) {
  return administrator ? "changeadminpassword" : "changeuserpassword";
}

const ReplySequence& initSequence() {
  static const ReplySequence sequence = {
      optional("208"), optional("208"), replySend("105", "set auth_mode password"),
      replySend("105", "set verbose_mode 1"), replySend("105", "set shell_mode shell"), reply("105")};
  return sequence;
}

const ReplySequence& loginSequence() {
  static const ReplySequence sequence = {nowSend("login"), replySendArgument("101", "login_username"),
                                         replySendArgument("102", "login_password"), reply("103"),
                                         reply("105")};
  return sequence;
}

const ReplySequence& exitSequence() {
  static const ReplySequence sequence = {nowSend("exit"), reply("999")};
  return sequence;
}

}  // namespace ServerCommandTable
