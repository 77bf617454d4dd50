#pragma once
// The console's single logging facility. Entries go to syslog (facility
// user, priority info) under the ident "VIVEREZID-<version>-<release>[pid]",
// filtered by the configured level SessionLogLevel.
#include <optional>
#include <string>
#include <string_view>

namespace VIVerezidLog {

// Writes the start entry; called once by the main line.
void init(const std::string& level);

// Writes "<LEVEL>: <message>. <module>" when the filter lets it through.
// Any level word other than INFO, WARNING and ERROR counts as DEBUG.
// Never fails.
void log(std::string_view message, std::string_view level, std::string_view module = "main");

// True when an entry of this level would be written: a caller that builds
// many entries asks first.
bool enabled(std::string_view level);

// The filter: the level word to write for an entry of entryLevel (already
// reduced to DEBUG, INFO, WARNING or ERROR), or nothing when it is dropped.
std::optional<std::string> check_is_correct_log_level(std::string_view entryLevel);

// The configured level after the number rule (7, 6, 4, 3 become DEBUG,
// INFO, WARNING, ERROR; anything else is kept as it is).
std::string configuredLevel(const std::string& value);

// Where entries go. The default opens syslog, writes and closes it again.
using Sink = void (*)(const std::string& ident, const std::string& text);
void setSink(Sink sink);

}  // namespace VIVerezidLog
