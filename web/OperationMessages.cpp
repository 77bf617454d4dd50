/*
 * Makes texts fit for messages: one form is escaped for a single-quoted script string, and the
 * other keeps only a server reply's coded lines as escaped HTML.
 */
#include "web/OperationMessages.h"

#include "web/TemplateEscape.h"

namespace Actions {

std::string parseForOperationMessage(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += ' '; break;
      case '\r': out += "\\r"; break;
      case '\'': out += "\\'"; break;
      case '<': out += "\\x3c"; break;
      case '>': out += "\\x3e"; break;
      default: out += c;
    }
  }
  return out;
}

std::string get_server_operation_message(std::string_view reply) {
  static constexpr std::string_view prefix = "VQ> ";
  std::string out;
  std::size_t start = 0;
  while (start < reply.size()) {
    std::size_t end = reply.find('\n', start);
    // A last line without a line feed still counts; start then passes the end and the loop stops.
    if (end == std::string_view::npos) end = reply.size();
    std::string_view line = reply.substr(start, end - start);
    start = end + 1;
    if (line.substr(0, prefix.size()) != prefix) continue;
    // Skips the digits of the reply code after the prefix: "VQ> 200 done" keeps " done" with its
    // leading blank, which gives " done.<br>".
    std::size_t textStart = prefix.size();
    while (textStart < line.size() && line[textStart] >= '0' && line[textStart] <= '9') ++textStart;
    std::string_view kept = line.substr(textStart);
    Web::appendEscaped(out, kept, Web::Escape::Html);
    if (kept.empty() || kept.back() != '.') out += '.';
    out += "<br>";
  }
  return out;
}

}  // namespace Actions
