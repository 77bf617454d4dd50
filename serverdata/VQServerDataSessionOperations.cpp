// What a server data object does to the server's desktop sessions: suspend,
// terminate, messages, their logs and the statistics graphs.
#include "commands/ServerOperation.h"
#include "serverdata/VQServerData.h"
#include "startup/Digest.h"
#include "startup/VIVerezidLog.h"

namespace {

using ServerOperation::Outcome;
using ServerOperation::Refusal;

// Cache key of the sessions map; a session that is suspended or terminated is removed from it.
constexpr const char* kSessions = "sessionsHash";

void log(const std::string& text) { VIVerezidLog::log(text, "DEBUG", "VQServerData"); }

// True only when every value passes isSendable; an empty list gives true.
bool sendable(std::initializer_list<const std::string*> values) {
  for (const std::string* value : values)
    if (!ServerOperation::isSendable(*value)) return false;
  return true;
}

// The message as one line: each line break (CR LF, LF or CR) a blank.
std::string oneLine(const std::string& message) {
  std::string line;
  line.reserve(message.size());
  for (std::size_t i = 0; i < message.size(); ++i) {
    // A CR directly before an LF is dropped so that CR LF turns into one blank, not two:
    // "a\r\nb\rc" becomes "a b c".
    if (message[i] == '\r' && i + 1 < message.size() && message[i + 1] == '\n') continue;
    line.push_back(message[i] == '\n' || message[i] == '\r' ? ' ' : message[i]);
  }
  return line;
}

// Base64 text as RFC 2045 reads it: characters outside the alphabet are
// skipped; nothing when what remains cannot be decoded.
std::optional<std::string> decodeMime64(std::string_view text) {
  std::string letters;
  for (char c : text)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/')
      letters.push_back(c);
  // After the characters outside the alphabet are dropped, a length of 4n+1 (for example 5) cannot
  // be valid base64.
  if (letters.size() % 4 == 1) return std::nullopt;
  while (letters.size() % 4 != 0) letters.push_back('=');
  return Digest::base64Decode(letters);
}

// Suspends or terminates one session (command and the line's word).
Outcome changeSession(VQServerData& server, const std::string& id, const char* command, const char* argument,
                      const char* word) {
  // Ids that cannot be sent, or that hold a comma, are refused before any line is built.
  if (!VQServerData::isSessionId(id)) return ServerOperation::refusal(Refusal::InvalidSessionId);
  const std::string line = std::string(word) + " --sessionid=\"" + id + "\"";
  Outcome outcome = ServerOperation::run(server.getVQServerCommander(), command, {{argument, line}});
  // Only on success is the session removed from the cached sessions map.
  if (!outcome.failed())
    if (CacheValue* cached = server.cache().retrieve(kSessions); cached && cached->isMap()) cached->map().erase(id);
  return outcome;
}

}  // namespace

bool VQServerData::isSessionId(const std::string& id) {
  // A comma is ruled out because broadcastMessage joins several ids with commas.
  return ServerOperation::isSendable(id) && id.find(',') == std::string::npos;
}

Outcome VQServerData::suspendSession(const std::string& id) {
  return changeSession(*this, id, "suspendsession", "suspendcommand", "suspend");
}

Outcome VQServerData::terminateSession(const std::string& id) {
  return changeSession(*this, id, "terminatesession", "terminatecommand", "terminate");
}

Outcome VQServerData::broadcastMessage(const std::string& message, const std::vector<std::string>& sessionIds) {
  const std::string text = oneLine(message);
  std::string ids;
  bool idsSendable = true;
  for (const std::string& id : sessionIds) {
    // Every id is checked and joined, even after an earlier one has failed.
    idsSendable = idsSendable && isSessionId(id);
    ids += (ids.empty() ? "" : ",") + id;
  }
  Outcome outcome;
  // The ids are checked before the message text, so a bad id is the refusal that gets reported.
  if (!idsSendable) {
    outcome = ServerOperation::refusal(Refusal::InvalidSessionId);
  } else if (!sendable({&text})) {
    outcome = ServerOperation::refusal(Refusal::InvalidValue);
  } else if (ids.empty()) {
    outcome = ServerOperation::run(getVQServerCommander(), "broadcast",
                                   {{"broadcastcommand", "broadcast --message=\"" + text + "\" "}});
  } else {
    outcome = ServerOperation::run(getVQServerCommander(), "message",
                                   {{"messagecommand", "message --sessionid=\"" + ids + "\" --message=\"" + text + "\" "}});
  }
  log("broadcastMessage(): result=" + std::string(outcome.failed() ? "0" : "1") + "; dump=" + outcome.serverLines() +
      "; ");
  return outcome;
}

std::pair<std::string, std::string> VQServerData::get_log(const std::string& id, const std::string& type,
                                                          const std::string& level) {
  // Input that cannot be sent gives an empty log and the generic error key, and the server is not
  // contacted.
  if (!isSessionId(id) || !sendable({&type, &level})) return {"", "last.operation.failed"};
  std::string line = "getlog --sessionid=\"" + id + "\" --type=\"" + type + "\" ";
  // The level is optional: when it is empty, the option is not sent.
  if (!level.empty()) line += " --level=\"" + level + "\" ";
  log("get_log(): Going to get log for '" + type + "' ");
  log("get_log(): Command is: '" + line + "' ");
  Outcome outcome = ServerOperation::run(getVQServerCommander(), "getlog", {{"getlogcommand", line}});
  // A line that is too long gets its own error key instead of the server's text.
  if (outcome.refused == Refusal::LineTooLong) return {"", "operation.line.too.long"};
  // A refusal: a dialogue that did not run to its end, or no log marker
  // and a failure line (the one rule).
  const bool refusal =
      outcome.status == 0 || (outcome.reply.find("VQ> 136") == std::string::npos && outcome.failed());
  if (!refusal) return {outcome.reply, ""};
  std::string error = outcome.serverLines();
  // One trailing newline is removed from the server's text; when no text is left, the generic key
  // takes its place.
  if (!error.empty() && error.back() == '\n') error.pop_back();
  return {outcome.reply, error.empty() ? "last.operation.failed" : error};
}

std::string VQServerData::getImage(const std::string& context, const std::string& timeframe,
                                   const std::string& hostNode, const std::string& timestamp,
                                   const std::string& size) {
  if (!sendable({&context, &timeframe, &hostNode, &timestamp})) return "ERROR";
  log("getImage(): fetching stat '" + size + "' '" + timeframe + "' image for '" + context + "' till '" +
      timestamp + "'");
  const std::string line = "getstat --what=\"image\" --context=\"" + context + "\" --timeframe=\"" + timeframe +
                           "\" --hostnode=\"" + hostNode + "\"  --timestamp=\"" + timestamp + "\"";
  Outcome outcome = ServerOperation::run(getVQServerCommander(), "getstat", {{"getstatcommand", line}});
  // Any failure gives the literal "ERROR", the same as text that cannot be sent.
  if (outcome.failed()) return "ERROR";
  const std::size_t marker = outcome.reply.find("MIME64:");
  // A reply without a MIME64: marker is returned as it is.
  if (outcome.reply.find("MIME64") == std::string::npos || marker == std::string::npos) return outcome.reply;
  // 7 is the length of "MIME64:", so start points at the first character after the marker.
  const std::size_t start = marker + 7;
  const std::size_t end = outcome.reply.find('\n', start);
  // The encoded data must end at a newline; without one, the reply is returned undecoded.
  if (end == std::string::npos) return outcome.reply;
  std::optional<std::string> image = decodeMime64(std::string_view(outcome.reply).substr(start, end - start));
  // When decoding fails, the raw reply is returned, so callers get either the decoded image bytes
  // or the reply text.
  return image ? *image : outcome.reply;
}
