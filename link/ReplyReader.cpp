#include "link/ReplyReader.h"

#include <algorithm>
#include <string_view>

#include "link/ServerVersion.h"
#include "link/VQCommander.h"
#include "startup/VIVerezidLog.h"

namespace {

constexpr std::string_view kGreeting = "HELLO VQSERVER";
constexpr std::string_view kReplyStart = "VQ> ";
constexpr std::string_view kPrompt = "VQ> 105 ";

void log(const std::string& text, const char* level) { VIVerezidLog::log(text, level, "VQCommander"); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the reply head "VQ> " + three or more digits + " " at the
// start of text, and its code; 0 when text begins no complete head.
std::size_t replyHead(std::string_view text, std::string* code = nullptr) {
  if (!text.starts_with(kReplyStart)) return 0;
  std::size_t end = kReplyStart.size();
  while (end < text.size() && isDigit(text[end])) ++end;
  if (end - kReplyStart.size() < 3 || end >= text.size() || text[end] != ' ') return 0;
  if (code) *code = std::string(text.substr(kReplyStart.size(), end - kReplyStart.size()));
  return end + 1;
}

// True when text, all of one unfinished line, may still grow into a reply
// head: "V", "VQ> ", "VQ> 10" and so on.
bool mayBecomeReplyHead(std::string_view text) {
  if (text.find('\n') != std::string_view::npos) return false;
  if (text.size() <= kReplyStart.size()) return kReplyStart.starts_with(text);
  if (!text.starts_with(kReplyStart)) return false;
  return std::all_of(text.begin() + kReplyStart.size(), text.end(), isDigit);
}

void replaceFirst(std::string& text, std::string_view what) {
  std::size_t at = text.find(what);
  if (at != std::string::npos) text.erase(at, what.size());
}

// The buffer as the DEBUG log shows it; built only when DEBUG is written.
void logBuffer(const std::string& prefix, const std::string& buffer) {
  if (VIVerezidLog::check_is_correct_log_level("DEBUG"))
    log(prefix + "current buffer is: " + VQCommander::sDumpBuffer(buffer), "DEBUG");
}

}  // namespace

bool ReplyReader::readMore() {
  std::optional<std::string> bytes = source_();
  if (!bytes) {
    closed_ = true;
    return false;
  }
  closed_ = false;
  buffer_ += *bytes;
  return true;
}

bool ReplyReader::takeGreeting() {
  receivedHello_ = true;
  std::size_t lineEnd = buffer_.find('\n');
  if (lineEnd == std::string::npos) return false;
  std::string description = buffer_.substr(0, lineEnd + 1);
  replaceFirst(description, "HELLO VQSERVER - ");
  replaceFirst(description, kPrompt);
  log("Current Server Version is " + description, "DEBUG");
  ServerVersion::setDescription(std::move(description));
  buffer_.erase(0, lineEnd);  // the line end goes with the next look
  return true;
}

bool ReplyReader::dropNonReplyText() {
  if (mayBecomeReplyHead(buffer_)) return false;
  if (buffer_.find('\n') == std::string::npos && kGreeting.starts_with(buffer_)) return false;
  const std::size_t lineEnd = buffer_.find('\n');
  // A reply line that follows other text on the same line still counts.
  const std::size_t nextReply = buffer_.find(kReplyStart, 1);
  if (nextReply != std::string::npos && nextReply < lineEnd) {
    buffer_.erase(0, nextReply);
    return true;
  }
  if (lineEnd != std::string::npos) {
    buffer_.erase(0, lineEnd);
    return true;
  }
  // No line end yet: keep only a tail that may begin a reply line.
  std::size_t keep = 0;
  for (std::size_t tail = std::min<std::size_t>(kReplyStart.size() - 1, buffer_.size()); tail > 0; --tail) {
    if (kReplyStart.starts_with(std::string_view(buffer_).substr(buffer_.size() - tail))) {
      keep = tail;
      break;
    }
  }
  buffer_.erase(0, buffer_.size() - keep);
  return false;
}

std::optional<std::string> ReplyReader::shiftMessage(BodyEnd flavour) {
  logBuffer(flavour == BodyEnd::Plain ? "__connectionShiftVQMessage(): "
                                      : "__connectionShiftVQMessage_new(): ",
            buffer_);
  if (buffer_.starts_with(kGreeting)) receivedHello_ = true;
  while (true) {
    std::string code;
    if (std::size_t head = replyHead(buffer_, &code)) {
      buffer_.erase(0, head);
      log("Received from VQ Server message num:" + code, "INFO");
      if (code == "900") {
        log("Ignoring message 900 from VQ server", "DEBUG");
        continue;
      }
      if (code == "999") {
        log("received bye from VQ Server", "DEBUG");
        receivedBye_ = true;
      }
      lastCode_ = code;
      return code;
    }
    bool needMore = true;
    if (!buffer_.empty() && buffer_[0] == '\n') {
      buffer_.erase(0, 1);
      continue;
    }
    if (!buffer_.empty())
      needMore = buffer_.starts_with(kGreeting) ? !takeGreeting() : !dropNonReplyText();
    if (needMore && !readMore()) {
      log("NO bytes read from vqssh pipe", "ERROR");
      return std::nullopt;
    }
  }
}

std::optional<std::string> ReplyReader::shiftBodyLine(BodyEnd end) {
  const std::string prefix = end == BodyEnd::Plain ? "__connectionShiftVQMessageBodyLine(): "
                                                   : "__connectionShiftVQMessageBodyLine_new(): ";
  while (true) {
    logBuffer(prefix, buffer_);
    const bool atEnd = end == BodyEnd::Plain
                           ? replyHead(buffer_) == kReplyStart.size() + 4
                           : buffer_.starts_with(kPrompt.substr(0, kPrompt.size() - 1));
    if (atEnd) {
      buffer_.insert(0, "\n");
      return std::nullopt;
    }
    std::size_t lineEnd = buffer_.find('\n');
    if (lineEnd != std::string::npos) {
      std::string line = buffer_.substr(0, lineEnd + 1);
      buffer_.erase(0, lineEnd + 1);
      return line;
    }
    if (!readMore()) {
      log(prefix + "connection stdout was closed", "DEBUG");
      return std::nullopt;
    }
  }
}

void ReplyReader::putBackPrompt() {
  buffer_.insert(0, kPrompt);
  lastCode_.clear();
}

bool ReplyReader::inStep() const { return closed_ || lastCode_ == "105" || lastCode_ == "999"; }
