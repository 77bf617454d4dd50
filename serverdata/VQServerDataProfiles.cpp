// The profile rules of the server's users and of the system: the listing
// of a profile, adding or replacing one rule and deleting a profile.
#include "commands/FailureText.h"
#include "commands/ServerOperation.h"
#include "commands/VQServerCommander.h"
#include "serverdata/VQServerData.h"
#include "startup/VIVerezidLog.h"

namespace {

using ServerOperation::Outcome;

// The user name that changeProfile reports as "System profile" instead of a user's profile.
constexpr const char* kSystemProfile = "__system__";

// Every message of this file is logged at the PROFILES level.
void log(const std::string& text) { VIVerezidLog::log(text, "PROFILES", "VQServerData"); }

// " --name=\"value\""
std::string option(const char* name, const std::string& value) {
  // The value is quoted but not escaped. addRule, get_user_profiles and delete_user_profile check
  // their text with isSendable before building a line.
  return std::string(" --") + name + "=\"" + value + "\"";
}

// The server's words about a failed change: its first failure line up to
// the next one, or the line at which the dialogue stopped.
std::string errorTextOf(const Outcome& outcome) {
  // Falls back to where the dialogue stopped when the reply holds no failure line.
  std::string text = ServerOperation::firstFailure(outcome.reply);
  return text.empty() ? outcome.stoppedAt : text;
}

// Runs one setprofiles line and turns the outcome into a ProfileChange. Success gives, for user
// u1, "Profile for user u1 has been updated" with an empty error part.
VQServerData::ProfileChange changeProfile(VQServerData& server, const std::string& userName,
                                          const std::string& line, const char* done) {
  const std::string label = userName == kSystemProfile ? "System profile" : "Profile for user " + userName;
  const Outcome outcome = ServerOperation::run(server.getVQServerCommander(), "setprofiles",
                                               {{"setprofilescommand", line}});
  // A failure gives "Operation Failed" as the message and the server's text as the error part.
  if (outcome.failed()) return {"Operation Failed", errorTextOf(outcome)};
  return {label + " " + done, ""};
}

// Any refusal other than LineTooLong, including the default InvalidValue, gets the double quote or
// control character text.
VQServerData::ProfileChange refused(ServerOperation::Refusal why = ServerOperation::Refusal::InvalidValue) {
  if (why == ServerOperation::Refusal::LineTooLong)
    return {"Operation Failed", "the rule is too long to send to the server"};
  return {"Operation Failed", "a name or value holds a double quote or a control character"};
}

// The line that adds one rule: " --<kind>=\"<name>\" --value=\"<value>\"".
std::string ruleLine(const std::string& operation, const std::string& userName, const std::string& kind,
                     const std::string& name, const std::string& value) {
  // For example, ruleLine("ruleadd", "u1", "node", "n1", "allow") gives ruleadd --user="u1"
  // --node="n1" --value="allow" with a trailing blank.
  return operation + option("user", userName) + option(kind.c_str(), name) + option("value", value) + " ";
}

VQServerData::ProfileChange addRule(VQServerData& server, const std::string& operation, const std::string& userName,
                                    const char* kind, const std::string& name, const std::string& value) {
  log(operation + " " + kind + " rule '" + name + "' = '" + value + "' for '" + userName + "'");
  // The operation word is checked here because ruleRefusal never sees it and checks the line with
  // "ruleadd" in its place.
  if (!ServerOperation::isSendable(operation)) return refused();
  if (const ServerOperation::Refusal why = VQServerData::ruleRefusal(userName, kind, name, value);
      why != ServerOperation::Refusal::None)
    return refused(why);
  return changeProfile(server, userName, ruleLine(operation, userName, kind, name, value), "has been updated");
}

}  // namespace

// All four texts must pass isSendable. The length check then measures the line built with
// "ruleadd" as the operation word.
ServerOperation::Refusal VQServerData::ruleRefusal(const std::string& userName, const std::string& kind,
                                                   const std::string& name, const std::string& value) {
  for (const std::string* text : {&userName, &kind, &name, &value})
    if (!ServerOperation::isSendable(*text)) return ServerOperation::Refusal::InvalidValue;
  if (ruleLine("ruleadd", userName, kind, name, value).size() > ServerOperation::longestLine())
    return ServerOperation::Refusal::LineTooLong;
  return ServerOperation::Refusal::None;
}

Outcome VQServerData::get_user_profiles(const std::string& userName) {
  if (!ServerOperation::isSendable(userName))
    return ServerOperation::refusal(ServerOperation::Refusal::InvalidValue);
  // Only the exact name "VQ system" asks for the system rule list; any other name is sent as
  // --user.
  const std::string line = userName == "VQ system" ? "rulelist --system" : "rulelist" + option("user", userName);
  // The outcome is returned as it is, and the rule listing is in its reply.
  return ServerOperation::run(getVQServerCommander(), "showprofiles", {{"profilescommand", line}});
}

VQServerData::ProfileChange VQServerData::delete_user_profile(const std::string& operation,
                                                              const std::string& userName) {
  log(operation + " every rule of '" + userName + "'");
  // Only the operation and the user name are checked here; no line length check happens.
  if (!ServerOperation::isSendable(operation) || !ServerOperation::isSendable(userName)) return refused();
  // The line is the operation word, then --user with the name, then one blank.
  return changeProfile(*this, userName, operation + option("user", userName) + " ", "has been deleted");
}

VQServerData::ProfileChange VQServerData::set_user_profiles_script(const std::string& operation,
                                                                   const std::string& userName,
                                                                   const std::string& scriptPath,
                                                                   const std::string& ruleValue) {
  // ruleValue is only logged. The rule that is sent is the session "unix-script", with the script
  // path as its value.
  log("script rule value '" + ruleValue + "'");
  // An empty script path is sent as "0".
  return addRule(*this, operation, userName, "session", "unix-script", scriptPath.empty() ? "0" : scriptPath);
}

VQServerData::ProfileChange VQServerData::set_user_profiles_session(const std::string& operation,
                                                                    const std::string& userName,
                                                                    const std::string& session,
                                                                    const std::string& ruleValue) {
  // "session" becomes the option name in the line, as in --session="<session>".
  return addRule(*this, operation, userName, "session", session, ruleValue);
}

VQServerData::ProfileChange VQServerData::set_user_profiles_service(const std::string& operation,
                                                                    const std::string& userName,
                                                                    const std::string& service,
                                                                    const std::string& ruleValue) {
  // "service" becomes the option name in the line.
  return addRule(*this, operation, userName, "service", service, ruleValue);
}

VQServerData::ProfileChange VQServerData::set_user_profiles_node(const std::string& operation,
                                                                 const std::string& userName,
                                                                 const std::string& node,
                                                                 const std::string& ruleValue) {
  // "node" becomes the option name in the line.
  return addRule(*this, operation, userName, "node", node, ruleValue);
}

VQServerData::ProfileChange VQServerData::set_user_profiles_feature(const std::string& operation,
                                                                    const std::string& userName,
                                                                    const std::string& feature,
                                                                    const std::string& ruleValue) {
  // "feature" becomes the option name in the line.
  return addRule(*this, operation, userName, "feature", feature, ruleValue);
}
