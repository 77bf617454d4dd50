// Sessions: the history, suspending, terminating and messages.
//   history [--status="S"]            the session table (only status S);
//                                     a user sees his own sessions only
//   suspend --sessionid="I"           the prompt alone when done
//   terminate --sessionid="I"         the prompt alone when done
//   broadcast --message="T"           126, to every running or suspended session
//   message --sessionid="I1,I2" --message="T"
//                                     127 per session
// Users may act on their own sessions; broadcasts are administrators' work.
// Messages are kept in "messages" and show in the session log.
#include <algorithm>
#include <sstream>

#include "standins/CommandFamilies.h"
#include "standins/CommandLine.h"
#include "standins/Session.h"
#include "standins/State.h"
#include "standins/Table.h"

namespace standin {
namespace {

// The test looks for a substring, so any status containing "Running" or "Suspended" qualifies;
// broadcast and message both use it, so a session counts the same way in each.
bool canReceiveMessages(const SessionRecord& record) {
  return record.status.find("Running") != std::string::npos ||
         record.status.find("Suspended") != std::string::npos;
}

// The match is exact against five ended states, so "Suspended" or any unlisted status counts as
// not ended, and terminate accepts it.
bool hasEnded(const SessionRecord& record) {
  static const char* const ended[] = {"Terminated", "Finished", "Exited", "Failed", "Error"};
  return std::find(std::begin(ended), std::end(ended), record.status) != std::end(ended);
}

// Checks the session and the right to act on it; "" when both are fine.
std::string refusedAction(Session& session, const SessionRecord* record, const std::string& id) {
  // Null is checked first because callers dereference the record only after this returns "". A
  // user naming another user's session is told that permission is denied, not that the session is
  // unknown.
  if (!record) return "unknown session '" + id + "'";
  if (!session.isAdmin() && record->user != session.user())
    return "permission denied: session '" + id + "' belongs to another user";
  return "";
}

// Suspends or terminates one session.
std::string changeStatus(Session& session, const std::string& line, bool suspending) {
  CommandLine command(line);
  // The options are checked before anything is loaded, so a malformed line never touches the
  // sessions file.
  if (std::string why = command.check({"sessionid"}); !why.empty()) return refusal(why);
  std::string id = command.value("sessionid");
  std::vector<SessionRecord> records = load<SessionRecord>(session.folder());
  // record points into records; nothing is added to the vector before save, so the pointer stays
  // valid, and the change is written back through the whole vector.
  SessionRecord* record = findBy(records, &SessionRecord::id, id);
  if (std::string why = refusedAction(session, record, id); !why.empty()) return refusal(why);
  // Suspending needs exactly "Running", so a session that is already suspended, or one that has
  // finished, is refused; terminating accepts any status that has not ended, Suspended included.
  if (suspending && record->status != "Running") return refusal("session '" + id + "' is not running");
  if (!suspending && hasEnded(*record)) return refusal("session '" + id + "' has already ended");
  record->status = suspending ? "Suspended" : "Terminated";
  // This is reached only after every refusal, so a refused command leaves the file unchanged.
  save(session.folder(), records);
  return kPrompt;
}

// Each id gets one Message, and all of them share one timestamp from now(). They are appended to
// the stored list, and the whole file is rewritten even when ids is empty.
void keepMessages(const ServerFolder& folder, const std::vector<std::string>& ids, const std::string& text) {
  std::vector<Message> messages = load<Message>(folder);
  for (const std::string& id : ids) messages.push_back(Message{id, now(), text});
  save(folder, messages);
}

}  // namespace

std::string history(Session& session, const std::string& line) {
  CommandLine command(line);
  if (std::string why = command.check({}, {"status"}); !why.empty()) return refusal(why);
  std::vector<SessionRecord> records = load<SessionRecord>(session.folder());
  std::vector<std::vector<std::string>> rows;
  rows.reserve(records.size());
  // The loop takes records by non-const reference so their fields can be moved into the rows; the
  // moved-from records are never read again.
  for (SessionRecord& r : records) {
    // The status filter matches exactly, so --status="Run" matches nothing. It combines with the
    // ownership filter, so both must pass.
    if (command.has("status") && r.status != command.value("status")) continue;
    if (!session.isAdmin() && r.user != session.user()) continue;
    rows.push_back({std::move(r.id), std::move(r.display), std::move(r.user), std::move(r.remoteIp),
                    std::move(r.date), std::move(r.status), std::move(r.node), std::move(r.type),
                    std::move(r.options), std::move(r.screensize)});
  }
  // With no matching rows, the reply still carries the heading line and the dash line.
  std::string reply = formatTable({"Session ID", "Display", "Username", "Remote IP", "Date", "Status", "Node",
                                   "Type", "Options", "Screensize"},
                                  rows);
  reply += kPrompt;
  return reply;
}

std::string suspend(Session& session, const std::string& line) { return changeStatus(session, line, true); }

std::string terminate(Session& session, const std::string& line) { return changeStatus(session, line, false); }

std::string broadcast(Session& session, const std::string& line) {
  CommandLine command(line);
  if (std::string why = command.check({"message"}); !why.empty()) return refusal(why);
  // The options are checked before the level, so a malformed line from a non-administrator gets
  // the option refusal instead of "permission denied".
  if (!session.isAdmin()) return refusal("permission denied: administrator level required");
  if (command.value("message").empty()) return refusal("the message is empty");
  std::vector<std::string> ids;
  for (const SessionRecord& record : load<SessionRecord>(session.folder()))
    if (canReceiveMessages(record)) ids.push_back(record.id);
  keepMessages(session.folder(), ids, command.value("message"));
  // The count is of sessions able to receive messages, and zero is a valid result: "Message sent
  // to 0 sessions".
  return done("126", "Message sent to " + std::to_string(ids.size()) + " sessions");
}

std::string message(Session& session, const std::string& line) {
  CommandLine command(line);
  if (std::string why = command.check({"sessionid", "message"}); !why.empty()) return refusal(why);
  if (command.value("message").empty()) return refusal("the message is empty");
  std::vector<std::string> ids;
  std::istringstream list(command.value("sessionid"));
  // "S1,S2" yields two ids and a trailing comma yields no extra one, but "S1,,S2" yields an empty
  // id, which is refused as an unknown session. An empty value yields no ids at all.
  for (std::string id; std::getline(list, id, ',');) ids.push_back(id);
  if (ids.empty()) return refusal("no session given");
  std::vector<SessionRecord> records = load<SessionRecord>(session.folder());
  std::string reply;
  // Every id is checked before anything is stored, so one bad id refuses the whole line and keeps
  // no message, even for the ids before it. A repeated id gets two 127 lines and two stored
  // messages.
  for (const std::string& id : ids) {
    const SessionRecord* record = findBy(records, &SessionRecord::id, id);
    if (std::string why = refusedAction(session, record, id); !why.empty()) return refusal(why);
    if (!canReceiveMessages(*record)) return refusal("session '" + id + "' cannot receive messages");
    reply += replyLine("127", "Message sent to session " + id);
  }
  keepMessages(session.folder(), ids, command.value("message"));
  return reply + kPrompt;
}

}  // namespace standin
