/*
 * Keeps the console's server commands as a static array of names, flags and functions that build
 * reply sequences. An entry becomes a ServerCommand only when command() is first asked for its
 * index, and the result is cached in a slot for that index. commands() forces every entry once and
 * copies them into a vector. find() walks the same array in the same order and returns a pointer
 * into the cache. The set-up, login and exit sequences are function-local statics, built on their
 * first call.
 */
#include "commands/ServerCommandTable.h"

#include <array>
#include <iterator>
#include <optional>

namespace ServerCommandTable {
namespace {

// Short forms of the steps.
ReplyStep nowReset() { return {"", StepAction::ResetResult, {}}; }
// An empty code marks a step that acts without waiting for a reply, as in the login sequence,
// which opens by sending "login".
ReplyStep nowSend(const std::string& text) { return {"", StepAction::SendStrBytes, {text}}; }
// The step carries the argument's name, not its value; loginSequence's header shows the value
// being answered from the request's arguments under that name.
ReplyStep nowSendArgument(const std::string& name) { return {"", StepAction::SendStrParameterBytes, {name}}; }
ReplyStep bodyPush() { return {"*", StepAction::PushResult, {}}; }
ReplyStep reply(const std::string& code) { return {code, StepAction::DoNothing, {}}; }
ReplyStep replySend(const std::string& code, const std::string& text) {
  return {code, StepAction::SendStrBytes, {text}};
}
ReplyStep replySendArgument(const std::string& code, const std::string& name) {
  return {code, StepAction::SendStrParameterBytes, {name}};
}
// The "|" prefix makes the step optional. As the getstat note explains, any other reply then stops
// the run instead of being taken in at a required step.
ReplyStep optional(const std::string& code) { return {"|" + code, StepAction::DoNothing, {}}; }
ReplyStep optionalReset(const std::string& code) { return {"|" + code, StepAction::ResetResult, {}}; }
ReplyStep optionalSendArgument(const std::string& code, const std::string& name) {
  return {"|" + code, StepAction::SendStrParameterBytes, {name}};
}

// Sends the command line of argument `name` and collects everything up to
// the prompt.
ReplySequence lineAndBody(const std::string& name) {
  // The reset comes first, so the result holds only this command's body up to the 105 prompt.
  return {nowReset(), nowSendArgument(name), bodyPush(), reply("105")};
}

// The commands in the order in which names are tried. Each sequence is
// built when its command is first asked for: a request runs one or two.
struct Entry {
  const char* name;
  // Selects the interpreter: true runs the sequence with exec_new, false with exec.
  bool keepsErrorReplies;
  ReplySequence (*sequence)();
};

// Names for the flag column, so each entry reads as keeps or plain.
constexpr bool keeps = true, plain = false;

// find() takes the first entry whose name is a prefix of the name asked for, so "nodelist2" finds
// "nodelist". A new entry whose name begins with an earlier entry's name could never be found.
const Entry kEntries[] = {
    {"userlevel", plain,
     [] {
       // The body is collected only after the 135 reply; a required step mismatch there goes
       // through the plain interpreter.
       return ReplySequence{nowReset(), nowSend("userlevel"), reply("135"), bodyPush(), reply("105")};
     }},
    {"bye", plain,
     [] {
       // 999 is only optional, so any other reply to "bye" stops the run at this step.
       return ReplySequence{nowSend("bye"), optional("999")};
     }},
    {"nop", keeps,
     [] {
       return ReplySequence{nowSend("nop"), reply("105")};
     }},
    {"nodelist", keeps,
     [] {
       return ReplySequence{nowReset(), nowSend("nodelist"), reply("104"), bodyPush(), reply("105")};
     }},
    {"nodeadd", keeps, [] { return lineAndBody("nodeaddcommand"); }},
    {"nodedel", keeps, [] { return lineAndBody("nodedelcommand"); }},
    {"nodestart", keeps, [] { return lineAndBody("nodestartcommand"); }},
    {"nodestop", keeps, [] { return lineAndBody("nodestopcommand"); }},
    {"userlist", keeps,
     [] {
       return ReplySequence{nowReset(), nowSend("userlist"), bodyPush(), reply("105")};
     }},
    {"singleuser", keeps,
     [] {
       return ReplySequence{nowReset(), nowSendArgument("singleusercommand"), reply("149"), bodyPush(), reply("105")};
     }},
    {"showprofiles", keeps, [] { return lineAndBody("profilescommand"); }},
    {"setprofiles", keeps, [] { return lineAndBody("setprofilescommand"); }},
    {"adduser", keeps,
     [] {
       // A 309 reply drops what was collected so far. The password is sent at up to two 102
       // prompts, in case the server asks for it twice.
       return ReplySequence{nowReset(),
                            nowSendArgument("useraddcommand"),
                            optionalReset("309"),
                            optional("307"),
                            optional("304"),
                            optional("900"),
                            optionalSendArgument("102", "password"),
                            optionalSendArgument("102", "password"),
                            bodyPush(),
                            reply("105")};
     }},
    {"deluser", keeps, [] { return lineAndBody("userdelcommand"); }},
    {"enableuser", keeps, [] { return lineAndBody("userenablecommand"); }},
    {"disableuser", keeps, [] { return lineAndBody("userdisablecommand"); }},
    {"changeuserpassword", keeps,
     [] {
       // The three 102 answers go out in prompt order: current password, new, new. This matches
       // the prompts the server gives a non-administrator account.
       return ReplySequence{nowReset(),
                            nowSendArgument("userchangepasswordcommand"),
                            optional("113"),
                            optional("114"),
                            optional("155"),
                            optionalSendArgument("102", "currentpassword"),
                            optionalSendArgument("102", "newpassword"),
                            optionalSendArgument("102", "newpassword"),
                            bodyPush(),
                            reply("105")};
     }},
    {"changeadminpassword", keeps,
     [] {
       // Without the current-password step, the first 102 prompt gets the new password, as an
       // administrator's prompts need.
       return ReplySequence{nowReset(),
                            nowSendArgument("userchangepasswordcommand"),
                            optional("113"),
                            optional("155"),
                            optionalSendArgument("102", "newpassword"),
                            optionalSendArgument("102", "newpassword"),
                            bodyPush(),
                            reply("105")};
     }},
    {"sessionhistory", keeps, [] { return lineAndBody("historycommand"); }},
    {"suspendsession", keeps,
     [] {
       return ReplySequence{nowReset(), nowSendArgument("suspendcommand"), reply("105")};
     }},
    {"terminatesession", keeps,
     [] {
       return ReplySequence{nowReset(), nowSendArgument("terminatecommand"), reply("105")};
     }},
    // The picture follows the reply 310 alone. 310 is awaited as an
    // optional step so that any other reply stops the run, 593 included:
    // at a required step the plain interpreter would add a 593's text to
    // the result and go on, and a picture sent after the refusal would
    // pass for a graph.
    {"getstat", plain,
     [] {
       // Resetting at 310 drops anything collected before it, so the result holds only the picture
       // body.
       return ReplySequence{nowReset(), nowSendArgument("getstatcommand"), optionalReset("310"), bodyPush(),
                            reply("105")};
     }},
    {"broadcast", plain,
     [] {
       // No body is pushed, so after the reset this command collects no body text of its own.
       return ReplySequence{nowReset(), nowSendArgument("broadcastcommand"), reply("126"), reply("105")};
     }},
    // The message's reply lines are kept: a refusal shows only there.
    {"message", keeps, [] { return lineAndBody("messagecommand"); }},
    {"configureList", plain,
     [] {
       // The configuration queries wait for a 308 reply before they collect the body.
       return ReplySequence{nowReset(), nowSendArgument("configureListCommand"), reply("308"), bodyPush(),
                            reply("105")};
     }},
    {"configureGetValue", plain,
     [] {
       return ReplySequence{nowReset(), nowSendArgument("configureGetValueCommand"), reply("308"), bodyPush(),
                            reply("105")};
     }},
    {"configureSet", keeps, [] { return lineAndBody("configureSetCommand"); }},
    {"configureGetDesc", plain,
     [] {
       return ReplySequence{nowReset(), nowSendArgument("configureGetDescCommand"), reply("308"), bodyPush(),
                            reply("105")};
     }},
    {"getlog", keeps, [] { return lineAndBody("getlogcommand"); }},
};
constexpr std::size_t kCount = std::size(kEntries);

const ServerCommand& command(std::size_t index) {
  // The array is never resized, so a reference into a slot stays valid for the program's life.
  // Each entry is built at most once.
  static std::array<std::optional<ServerCommand>, kCount> built;
  std::optional<ServerCommand>& slot = built[index];
  if (!slot) slot = ServerCommand{kEntries[index].name, kEntries[index].sequence(), kEntries[index].keepsErrorReplies};
  return *slot;
}

}  // namespace

const std::vector<ServerCommand>& commands() {
  // Built once, on the first call; building it also fills every cache slot that find() uses.
  static const std::vector<ServerCommand> table = [] {
    std::vector<ServerCommand> all;
    for (std::size_t i = 0; i < kCount; ++i) all.push_back(command(i));
    return all;
  }();
  return table;
}

const ServerCommand* find(const std::string& name) {
  for (std::size_t i = 0; i < kCount; ++i)
    if (name.starts_with(kEntries[i].name)) return &command(i);
  return nullptr;
}

const char* passwordChangeCommand(bool administrator) {
  return administrator ? "changeadminpassword" : "changeuserpassword";
}

const ReplySequence& initSequence() {
  // Each "set" line goes out only after its own 105 prompt, so the three lines are sent one per
  // prompt in this order.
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
