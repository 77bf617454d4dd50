// Statistics: the graphs as PNG images.
//   getstat --what="image" --context="C" --timeframe="T" --hostnode="H" --timestamp="S"
// answers 310, then one line "MIME64:" + the image in Base64. A graph the
// server cannot draw (statistics off, an unknown context or time frame, a
// node that is unknown or stopped) is the reply 593 "ERROR: Unavailable
// data for context ..." with one more line that tells why.
#include <cstdint>

#include "standins/CommandFamilies.h"
#include "standins/CommandLine.h"
#include "standins/Png.h"
#include "standins/Session.h"
#include "standins/State.h"

namespace standin {
namespace {

bool among(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (name == n) return true;
  return false;
}

bool statisticsOn(const ServerFolder& folder) {
  for (const char* key : {"ENABLE_STATISTICS_DB", "EnableStatisticsDB", "EnableStatistics"}) {
    std::string value = configValue(folder, key);
    if (!value.empty() && value != "0") return true;
  }
  return false;
}

// Why the graph cannot be drawn, or "".
std::string unavailable(const ServerFolder& folder, const std::string& context, const std::string& timeframe,
                        const std::string& host) {
  if (!statisticsOn(folder)) return "statistics are not collected on this server";
  if (!among(context, {"cpu", "procs", "cmem", "freemem", "swap", "ioin", "ioout", "netrxok", "nettxok",
                       "running", "suspended", "finished", "failed"}))
    return "no such context";
  if (!among(timeframe, {"hourly", "daily", "weekly", "monthly", "yearly"}))
    return "no samples for the time frame '" + timeframe + "'";
  if (host == "localhost") return "";
  for (const Node& node : load<Node>(folder))
    if (node.host() == host || node.name == host)
      return node.status == "running" ? "" : "node '" + host + "' is stopped and sends no samples";
  return "unknown node '" + host + "'";
}

// A bar graph whose bars depend on what it shows.
std::string graph(const std::string& what) {
  const unsigned width = 96, height = 40;
  std::vector<std::uint8_t> pixels(width * height, 0);
  auto set = [&](unsigned x, unsigned y, std::uint8_t colour) { pixels[y * width + x] = colour; };
  for (unsigned y : {5u, 15u, 25u})
    for (unsigned x = 6; x < width; ++x) set(x, y, 1);
  for (unsigned y = 0; y < 36; ++y) set(5, y, 2);
  for (unsigned x = 5; x < width; ++x) set(x, 35, 2);
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : what) hash = (hash ^ c) * 1099511628211ull;
  for (unsigned bar = 0; bar < 22; ++bar) {
    hash = (hash ^ bar) * 1099511628211ull;
    unsigned top = 35 - static_cast<unsigned>(1 + (hash >> 23) % 30);
    for (unsigned x = 8 + 4 * bar; x < 11 + 4 * bar; ++x)
      for (unsigned y = top; y < 35; ++y) set(x, y, 3);
  }
  return pngImage(width, height, {{255, 255, 255}, {220, 220, 220}, {90, 90, 90}, {40, 90, 200}}, pixels);
}

}  // namespace

std::string getstat(Session& session, const std::string& line) {
  CommandLine command(line);
  if (std::string why = command.check({"what", "context", "timeframe", "hostnode", "timestamp"}); !why.empty())
    return refusal(why);
  if (command.value("what") != "image") return refusal("unknown kind of statistics '" + command.value("what") + "'");
  std::string timestamp = command.value("timestamp");
  if (timestamp.find_first_not_of("0123456789") != std::string::npos)
    return refusal("the timestamp must be seconds since the epoch");
  std::string context = command.value("context"), timeframe = command.value("timeframe"),
              host = command.value("hostnode");
  if (std::string why = unavailable(session.folder(), context, timeframe, host); !why.empty())
    return replyLine("593", "ERROR: Unavailable data for context '" + context + "'") + why + "\n" + kPrompt;
  return replyLine("310", "Statistics image " + context + " " + timeframe + " " + host) + "MIME64:" +
         base64(graph(context + "/" + timeframe + "/" + host + "/" + timestamp)) + "\n" + kPrompt;
}

}  // namespace standin
