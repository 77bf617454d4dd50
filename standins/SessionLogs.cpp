// Sessions: the logs of one session.
//   getlog --sessionid="I" --type="session|errors|options"
//   getlog --sessionid="I" --type="stats" --level="partial|complete"
// Every log begins with the reply 136, whose text names the log; its lines
// follow. The statistics are tab-separated tables with "Request" and
// "Reply" heading rows and "#" and "total" figure rows, kept for running
// sessions only. Users may read the logs of their own sessions.
#include <time.h>

#include <cstdint>

#include "standins/CommandFamilies.h"
#include "standins/CommandLine.h"
#include "standins/Session.h"
#include "standins/State.h"

namespace standin {
namespace {

// The date text seconds after a "YYYY-MM-DD hh:mm:ss" date.
std::string later(const std::string& date, int seconds) {
  struct tm when {};
  if (!strptime(date.c_str(), "%Y-%m-%d %H:%M:%S", &when)) return date;
  time_t moment = timegm(&when) + seconds;
  gmtime_r(&moment, &when);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &when);
  return text;
}

// A number from 1 to range, the same for the same session and salt.
std::uint64_t figure(const std::string& id, std::uint64_t salt, std::uint64_t range) {
  std::uint64_t hash = 1469598103934665603ull ^ salt;
  for (unsigned char c : id) hash = (hash ^ c) * 1099511628211ull;
  return 1 + (hash >> 17) % range;
}

std::string sessionLog(const SessionRecord& r, const std::vector<Message>& messages) {
  std::string node = r.node.empty() ? "localhost" : r.node;
  std::string text = r.date + " Session " + r.id + " of user " + r.user + " created, type " + r.type + "\n" +
                     later(r.date, 4) + " Display :" + r.display + " started on " + node + "\n" +
                     later(r.date, 9) + " Client connected from " + r.remoteIp + ", screen " + r.screensize + "\n" +
                     later(r.date, 60) + " Status is " + r.status + "\n";
  for (const Message& m : messages)
    if (m.sessionId == r.id) text += m.date + " Message: " + m.text + "\n";
  return text;
}

// A figure row: the name and its count in the first cell, then the bytes
// in and out. A heading row names the columns: the kind and "Total" in the
// first cell, then "Cached", "Bytes in" and "Bytes out"; figure rows have no
// cached count, so they carry one cell fewer than the headings.
std::string statisticsRow(const std::string& name, const std::string& id, std::uint64_t salt) {
  return name + " " + std::to_string(figure(id, salt, 20000)) + "\t" + std::to_string(figure(id, salt + 2, 9000)) +
         " KB\t" + std::to_string(figure(id, salt + 3, 900)) + " KB\n";
}

std::string statistics(const SessionRecord& r, bool complete) {
  const std::string columns = " Total\tCached\tBytes in\tBytes out\n";
  std::string text = "Request" + columns + statisticsRow("#  Drawing", r.id, 10) +
                     statisticsRow("#  Images", r.id, 20) + statisticsRow("#  Fonts", r.id, 30) +
                     statisticsRow("total", r.id, 40);
  if (complete)
    text += "Reply" + columns + statisticsRow("#  Events", r.id, 50) + statisticsRow("#  Errors", r.id, 60) +
            statisticsRow("total", r.id, 70);
  return text;
}

std::string transportDetails(const SessionRecord& r) {
  std::string link = r.options.substr(0, r.options.find(','));
  std::string text = "Info: transport started for display :" + r.display + "\n" + "Info: " + link + "\n" +
                     "Info: screen size " + r.screensize + "\n" + "Info: connection from " + r.remoteIp + "\n";
  if (r.status == "Failed" || r.status == "Error") text += "Error: the transport ended unexpectedly\n";
  return text;
}

}  // namespace

std::string getlog(Session& session, const std::string& line) {
  CommandLine command(line);
  if (std::string why = command.check({"sessionid", "type"}, {"level"}); !why.empty()) return refusal(why);
  std::string id = command.value("sessionid"), type = command.value("type"), level = command.value("level");
  std::vector<SessionRecord> records = load<SessionRecord>(session.folder());
  const SessionRecord* record = findBy(records, &SessionRecord::id, id);
  if (!record || (!session.isAdmin() && record->user != session.user()))
    return refusal("unknown session '" + id + "'");
  if (type == "stats") {
    if (level != "partial" && level != "complete") return refusal("--level must be \"partial\" or \"complete\"");
    if (record->status != "Running") return refusal("statistics are kept for running sessions only");
    return replyLine("136", (level == "partial" ? "Partial" : "Complete") + std::string(" statistics of session ") + id) +
           statistics(*record, level == "complete") + kPrompt;
  }
  if (command.has("level")) return refusal("--level applies to statistics only");
  if (type == "session")
    return replyLine("136", "Session log of session " + id) +
           sessionLog(*record, load<Message>(session.folder())) + kPrompt;
  if (type == "errors")
    return replyLine("136", "Transport details of session " + id) + transportDetails(*record) + kPrompt;
  if (type == "options")
    return replyLine("136", "Transport options of session " + id) + record->options + ",geometry=" +
           record->screensize + ",type=" + record->type + ",display=" + record->display + "\n" + kPrompt;
  return refusal("unknown log type '" + type + "'");
}

}  // namespace standin
