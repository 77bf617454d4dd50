#include "startup/VIVerezidLog.h"

#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <iterator>

#include "startup/ConfigStore.h"

namespace VIVerezidLog {
namespace {

void writeToSyslog(const std::string& ident, const std::string& text) {
  openlog(ident.c_str(), 0, LOG_USER);
  syslog(LOG_USER | LOG_INFO, "%s", text.c_str());
  closelog();
}

Sink currentSink = writeToSyslog;

std::string_view reduce(std::string_view level) {
  if (level == "INFO" || level == "WARNING" || level == "ERROR") return level;
  return "DEBUG";
}

}  // namespace

void setSink(Sink sink) { currentSink = sink ? sink : writeToSyslog; }

std::string configuredLevel(const std::string& value) {
  std::size_t i = 0;
  while (i < value.size() && std::isspace(static_cast<unsigned char>(value[i]))) ++i;
  if (i == value.size() || !std::isdigit(static_cast<unsigned char>(value[i]))) return value;
  // The leading number, saturated so that a long run of digits reads as
  // some large number rather than overflowing ("0007" still reads as 7).
  long number = 0;
  for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i)
    number = std::min(number * 10 + (value[i] - '0'), 1000L);
  switch (number) {
    case 7: return "DEBUG";
    case 6: return "INFO";
    case 4: return "WARNING";
    case 3: return "ERROR";
    default: return value;
  }
}

namespace {

// The filter's rule for an entry of level entry under the configured level.
bool passes(const std::string& configured, std::string_view entry) {
  if (configured == "NOLOG") return false;
  if (entry == "ERROR" || configured == "HARD" || entry == configured || configured == "DEBUG") return true;
  if (configured == "INFO" && entry != "DEBUG") return true;
  return configured == "WARNING" && entry != "INFO" && entry != "DEBUG";
}

// The four level words an entry is reduced to, by their place in Filter.
constexpr std::string_view kLevels[] = {"DEBUG", "INFO", "WARNING", "ERROR"};

// The configured level and the rule's answer for each of the four words.
struct Filter {
  std::string level;
  bool passes[std::size(kLevels)] = {};
};

// The filter, worked out again only when the store changed: it runs for
// every entry a request might write (one per line of a long reply).
const Filter& currentFilter() {
  static unsigned long long seen = 0;
  static bool known = false;
  static Filter filter;
  if (!known || seen != CONFIG.generation()) {
    filter.level = configuredLevel(CONFIG.get("SessionLogLevel"));
    for (std::size_t i = 0; i < std::size(kLevels); ++i) filter.passes[i] = passes(filter.level, kLevels[i]);
    seen = CONFIG.generation();
    known = true;
  }
  return filter;
}

}  // namespace

std::optional<std::string> check_is_correct_log_level(std::string_view entry) {
  const Filter& filter = currentFilter();
  bool through = false;
  const auto known = std::find(std::begin(kLevels), std::end(kLevels), entry);
  if (known != std::end(kLevels))
    through = filter.passes[known - std::begin(kLevels)];
  else
    through = passes(filter.level, entry);
  if (!through) return std::nullopt;
  return std::string(entry);
}
bool enabled(std::string_view level) { return check_is_correct_log_level(reduce(level)).has_value(); }

void log(std::string_view message, std::string_view level, std::string_view module) {
  std::optional<std::string> word = check_is_correct_log_level(reduce(level));
  if (!word) return;
  std::string text = *word;
  text.append(": ").append(message).append(". ").append(module);
  std::string ident = "VIVEREZID-" + CONFIG.get("VERSION") + "-" + CONFIG.get("RELEASE") + "[" +
                      std::to_string(getpid()) + "]";
  currentSink(ident, text);
}

void init(const std::string& level) {
  if (level.empty() || level == "0") {
    log("Starting Log. No global setting found to define log level. Only ERROR will be logged",
        "ERROR", "VIVerezidLog");
    return;
  }
  log("Starting Log. Log level in global setting is [" + configuredLevel(level) + "]", "STARTING",
      "VIVerezidLog");
}

}  // namespace VIVerezidLog
