#pragma once
// The text the console writes to standard error, which the web server puts
// into its error log: one line per message, so that no value taken from a
// request can end a line of that log or begin a forged one.
#include <string>
#include <string_view>

namespace ErrorLogText {

// text as one line: its line feeds at the end dropped, every control
// character (bytes 0-31 and 127) written as "\xNN" in lower-case hex, and
// one line feed at the end.
std::string oneLine(std::string_view text);

}  // namespace ErrorLogText
