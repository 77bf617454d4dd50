#include "link/ReplyScanner.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::string_view kHeadStart = "VQ> ";
constexpr std::string_view kGreetingWord = "HELLO VQSERVER";
constexpr std::string_view kGreetingSeparator = " - ";
// Longer codes are no codes: the head is given up.
constexpr std::size_t kMaxDigits = 32;
// The most version text kept.
constexpr std::size_t kMaxGreeting = 4096;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void ReplyScanner::atLineStart() {
  headMatched_ = 0;
  digits_.clear();
  wordMatched_ = 0;
  inReplyText_ = false;
  inGreeting_ = false;
  greetingText_.clear();
}

std::size_t ReplyScanner::quietPrefix(std::string_view bytes) const {
  if (inReplyText_) return std::min(bytes.find('\n'), bytes.size());
  if (inGreeting_ || headMatched_ > 0 || wordMatched_ > 0) return 0;
  // Up to the first byte that may begin a head or the greeting word; the
  // second search stops where the first found one.
  std::size_t quiet = bytes.size();
  if (quiet == 0) return 0;
  if (const void* at = std::memchr(bytes.data(), kHeadStart[0], quiet)) quiet = static_cast<const char*>(at) - bytes.data();
  if (const void* at = std::memchr(bytes.data(), kGreetingWord[0], quiet)) quiet = static_cast<const char*>(at) - bytes.data();
  return quiet;
}

ReplyScanner::Found ReplyScanner::push(char byte) {
  Found found;
  auto versionText = [this](std::size_t headLength) {
    std::string text = std::move(greetingText_);
    greetingText_.clear();
    inGreeting_ = false;
    if (headLength > 0 && text.size() >= headLength) text.erase(text.size() - headLength);
    if (text.starts_with(kGreetingSeparator)) text.erase(0, kGreetingSeparator.size());
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.size() > kMaxGreeting) text.resize(kMaxGreeting);
    return text;
  };

  if (byte == '\n') {
    if (inGreeting_) found.greeting = versionText(0);
    atLineStart();
    return found;
  }
  if (inReplyText_) return found;
  if (inGreeting_ && greetingText_.size() < kMaxGreeting + 64) greetingText_.push_back(byte);

  // The reply head.
  if (headMatched_ < kHeadStart.size()) {
    if (byte == kHeadStart[headMatched_])
      ++headMatched_;
    else
      headMatched_ = byte == kHeadStart[0] ? 1 : 0;
  } else if (isDigit(byte) && digits_.size() < kMaxDigits) {
    digits_.push_back(byte);
  } else if (byte == ' ' && digits_.size() >= 3) {
    const std::size_t headLength = kHeadStart.size() + digits_.size() + 1;
    found.code = std::move(digits_);
    digits_.clear();
    headMatched_ = 0;
    wordMatched_ = 0;
    if (inGreeting_) found.greeting = versionText(headLength);
    // The prompt has no text; every other head's text runs to the line end.
    inReplyText_ = *found.code != "105";
    return found;
  } else {
    digits_.clear();
    headMatched_ = byte == kHeadStart[0] ? 1 : 0;
  }

  // The greeting word.
  if (!inGreeting_) {
    if (byte == kGreetingWord[wordMatched_])
      ++wordMatched_;
    else
      wordMatched_ = byte == kGreetingWord[0] ? 1 : 0;
    if (wordMatched_ == kGreetingWord.size()) {
      wordMatched_ = 0;
      found.greetingWord = true;
      inGreeting_ = true;
      greetingText_.clear();
    }
  }
  return found;
}
