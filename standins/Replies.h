#pragma once
// Reply lines of the administrative line protocol: "VQ> " + code + " " +
// text + "\n"; the prompt "VQ> 105 " (no line end) says the server waits
// for the next line.
#include <string>

namespace standin {

// The prompt that ends every reply.
inline constexpr const char* kPrompt = "VQ> 105 ";

// One reply line.
inline std::string replyLine(const std::string& code, const std::string& text) {
  return "VQ> " + code + " " + text + "\n";
}
// One reply line, then the prompt.
inline std::string done(const std::string& code, const std::string& text) {
  return replyLine(code, text) + kPrompt;
}
// An error reply ("ERROR: " + text) with code (500 unless told), then the prompt.
inline std::string refusal(const std::string& text, const std::string& code = "500") {
  return done(code, "ERROR: " + text);
}

}  // namespace standin
