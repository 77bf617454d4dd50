/*
 * Turns any text into exactly one log line, so "a\nb\n" becomes a\x0ab followed by one line feed.
 */
#include "startup/ErrorLogText.h"

namespace ErrorLogText {

std::string oneLine(std::string_view text) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string line;
  line.reserve(text.size() + 1);
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      line += "\\x";
      line += kHex[byte >> 4];
      line += kHex[byte & 0xf];
    } else {
      line += c;
    }
  }
  line += '\n';
  return line;
}

}  // namespace ErrorLogText
