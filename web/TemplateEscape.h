#pragma once
// The escapes that page templates apply to a variable as they print it.
#include <string>
#include <string_view>

namespace Web {

// How a template variable is printed.
enum class Escape {
  Html,  // & < > " ' as character references (the default)
  Js,    // for a quoted script string: backslash, both quotes, < > &, CR, LF,
         // U+2028 and U+2029 as escape sequences
  Url,   // percent-encoding of every byte but A-Z a-z 0-9 - . _ ~
  None,  // as it is
};

// Appends text to out, escaped the given way.
void appendEscaped(std::string& out, std::string_view text, Escape escape);

// The escaped text.
std::string jsEscape(std::string_view text);
std::string urlEncode(std::string_view text);

}  // namespace Web
