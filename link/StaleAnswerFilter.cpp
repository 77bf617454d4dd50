#include "link/StaleAnswerFilter.h"

namespace {

// The prompt and bye count at the start of a line and right after a
// prompt, where the server's answers begin.
constexpr std::string_view kPrompt = "VQ> 105 ";
constexpr std::string_view kBye = "VQ> 999 ";

}  // namespace

std::string StaleAnswerFilter::pass(std::string_view bytes) {
  std::size_t from = dropping_ ? bytes.size() : 0;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const char byte = bytes[at];
    if (byte == '\n') {
      lineStart_.clear();
      continue;
    }
    if (lineStart_.size() == kPrompt.size()) continue;
    lineStart_ += byte;
    if (lineStart_ != kPrompt && lineStart_ != kBye) continue;
    // The prompt has no line end: what follows it begins the next answer.
    lineStart_.clear();
    if (dropping_) {
      dropping_ = false;
      from = at + 1;
      owed_ = sentWhileDropping_;
      sentWhileDropping_ = false;
    } else {
      owed_ = false;
    }
  }
  return std::string(bytes.substr(from));
}
