/*
 * Implements the template escapes: appendEscaped picks one appender by Escape, and jsEscape and
 * urlEncode wrap the script and URL appenders into a fresh string. Each appender works byte by
 * byte; only the URL appender rewrites bytes above 0x7F, and the script appender recognizes just
 * the UTF-8 forms of U+2028 and U+2029.
 */
#include "web/TemplateEscape.h"

namespace Web {
namespace {

void appendHtml(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
}

// Quotes become \x22 and \x27 rather than \" and \' so that the result is
// also safe inside an HTML attribute that holds a script.
void appendJs(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\x27"; break;
      case '"': out += "\\x22"; break;
      case '<': out += "\\x3c"; break;
      case '>': out += "\\x3e"; break;
      case '&': out += "\\x26"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\xE2':
        // U+2028 and U+2029 end a line in older script engines.
        if (i + 2 < text.size() && text[i + 1] == '\x80' && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
          out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
          // Skips the two continuation bytes that the escape has replaced.
          i += 2;
          break;
        }
        out += c;
        break;
      default: out += c;
    }
  }
}

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

void appendUrl(std::string& out, std::string_view text) {
  static const char hex[] = "0123456789ABCDEF";
  for (char ch : text) {
    // The cast keeps bytes above 0x7F positive for the nibble lookups: a space gives %20, and byte
    // 0xC3 gives %C3.
    auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
}

}  // namespace

void appendEscaped(std::string& out, std::string_view text, Escape escape) {
  switch (escape) {
    case Escape::Html: appendHtml(out, text); break;
    case Escape::Js: appendJs(out, text); break;
    case Escape::Url: appendUrl(out, text); break;
    case Escape::None: out.append(text); break;
  }
}

std::string jsEscape(std::string_view text) {
  std::string out;
  appendJs(out, text);
  return out;
}

std::string urlEncode(std::string_view text) {
  std::string out;
  appendUrl(out, text);
  return out;
}

}  // namespace Web
