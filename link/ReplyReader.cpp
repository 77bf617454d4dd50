/*
 * Pulls the server's output from the byte source into one buffer and hands it out either as reply
 * codes or as body lines. Reply codes are found byte by byte through ReplyScanner; body lines are
 * split at line ends. Whenever a whole line is taken here without pushing its bytes, the scanner
 * must be told atLineStart. The put-back methods re-insert text in front so that the next reader
 * meets it again. lastCode_ and closed_ feed inStep, and passing_, set by lineSent, makes the next
 * read skip the rest of a question line first.
 */
#include "link/ReplyReader.h"

#include <algorithm>
#include <string_view>

#include "link/ServerVersion.h"
#include "link/VQCommander.h"
#include "startup/VIVerezidLog.h"

namespace {

constexpr std::string_view kReplyStart = "VQ> ";
constexpr std::string_view kPrompt = "VQ> 105 ";
// The most of the buffer that one DEBUG entry shows.
constexpr std::size_t kLoggedBytes = 256;

void log(const std::string& text, const char* level) { VIVerezidLog::log(text, level, "VQCommander"); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True when text begins with a reply head of exactly three digits: the
// body end of the plain reader.
bool beginsThreeDigitHead(std::string_view text) {
  // Needs eight bytes: "VQ> ", three digits and a blank. "VQ> 1050 " fails because its fourth
  // digit stands where the blank must be.
  return text.size() >= kReplyStart.size() + 4 && text.starts_with(kReplyStart) &&
         isDigit(text[4]) && isDigit(text[5]) && isDigit(text[6]) && text[7] == ' ';
}

// The buffer as the DEBUG log shows it: its start, and its length when
// there is more. Built only when DEBUG is written.
void logBuffer(std::string_view prefix, std::string_view buffer) {
  if (!VIVerezidLog::check_is_correct_log_level("DEBUG")) return;
  std::string shown = VQCommander::sDumpBuffer(buffer.substr(0, kLoggedBytes));
  if (buffer.size() > kLoggedBytes) shown += " ... (" + std::to_string(buffer.size()) + " bytes in all)";
  log(std::string(prefix) + "current buffer is: " + shown, "DEBUG");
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

void ReplyReader::consume(std::size_t count) {
  start_ += count;
  // searched_ counts from the unconsumed front, so it shrinks by the same amount. Consuming past
  // it leaves nothing known.
  searched_ = searched_ > count ? searched_ - count : 0;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > 4096 && start_ > buffer_.size() / 2) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
}

void ReplyReader::putFront(std::string_view text) {
  // When enough consumed bytes lie before start_, the text is copied over them in place. For
  // example, putting back "VQ> 105 " after 20 consumed bytes moves start_ from 20 to 12.
  if (start_ >= text.size()) {
    start_ -= text.size();
    std::copy(text.begin(), text.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
  } else {
    buffer_.insert(start_, text);
  }
  // The inserted text may hold a line end, so the line-end search starts over.
  searched_ = 0;
}

void ReplyReader::lineSent() {
  if (scanner_.inReplyText()) passing_ = true;
}

bool ReplyReader::passQuestionRest() {
  log("passing over the rest of the answered question's line", "DEBUG");
  passing_ = false;
  scanner_.atLineStart();
  while (true) {
    while (start_ < buffer_.size()) {
      const char byte = buffer_[start_];
      consume(1);
      if (byte == '\n') {
        scanner_.atLineStart();
        return true;
      }
      // The head found is the bytes just taken: it goes back whole.
      if (std::optional<std::string> code = scanner_.push(byte).code) {
        // The scanner matched this head from bytes already consumed, so they are rebuilt and put
        // back; the following reply read then finds the reply whole.
        putFront(std::string(kReplyStart) + *code + " ");
        scanner_.atLineStart();
        return true;
      }
    }
    if (!readMore()) return false;
  }
}

std::optional<std::string> ReplyReader::shiftMessage(BodyEnd flavour) {
  logBuffer(flavour == BodyEnd::Plain ? "__connectionShiftVQMessage(): "
                                      : "__connectionShiftVQMessage_new(): ",
            buffer());
  if (passing_ && !passQuestionRest()) {
    log("NO bytes read from vqssh pipe", "ERROR");
    return std::nullopt;
  }
  while (true) {
    while (start_ < buffer_.size()) {
      const char byte = buffer_[start_];
      consume(1);
      ReplyScanner::Found found = scanner_.push(byte);
      if (found.greetingWord) receivedHello_ = true;
      if (found.greeting) {
        log("Current Server Version is " + *found.greeting, "DEBUG");
        ServerVersion::setDescription(std::move(*found.greeting));
      }
      if (!found.code) continue;
      const std::string& code = *found.code;
      log("Received from VQ Server message num:" + code, "INFO");
      // A 900 notice leaves lastCode_ untouched, so inStep keeps answering as for the reply before
      // it.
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
    if (!readMore()) {
      log("NO bytes read from vqssh pipe", "ERROR");
      return std::nullopt;
    }
  }
}

std::optional<std::string> ReplyReader::shiftBodyLine(BodyEnd end) {
  const std::string_view prefix = end == BodyEnd::Plain ? "__connectionShiftVQMessageBodyLine(): "
                                                        : "__connectionShiftVQMessageBodyLine_new(): ";
  if (passing_ && !passQuestionRest()) {
    log(std::string(prefix) + "connection stdout was closed", "DEBUG");
    return std::nullopt;
  }
  while (true) {
    const std::string_view rest = buffer();
    logBuffer(prefix, rest);
    // The match leaves out the prompt's trailing blank, so only the first seven bytes of the
    // prompt need to have arrived.
    const bool atEnd = end == BodyEnd::Plain ? beginsThreeDigitHead(rest)
                                             : rest.starts_with(kPrompt.substr(0, kPrompt.size() - 1));
    if (atEnd) {
      putFront("\n");
      scanner_.atLineStart();
      return std::nullopt;
    }
    // The search resumes past the bytes already known to hold no line end, so a long line that
    // arrives over many reads is not scanned again from its start.
    const std::size_t lineEnd = rest.find('\n', searched_);
    if (lineEnd != std::string_view::npos) {
      std::string line(rest.substr(0, lineEnd + 1));
      consume(line.size());
      searched_ = 0;
      scanner_.atLineStart();
      return line;
    }
    searched_ = rest.size();
    if (!readMore()) {
      log(std::string(prefix) + "connection stdout was closed", "DEBUG");
      return std::nullopt;
    }
  }
}

void ReplyReader::putBackPrompt() {
  putFront(kPrompt);
  scanner_.atLineStart();
  // Clearing lastCode_ makes inStep false until another prompt or bye is read, unless the
  // connection has closed.
  lastCode_.clear();
}

void ReplyReader::putBackReplyHead(const std::string& code) {
  putFront(std::string(kReplyStart) + code + " ");
  scanner_.atLineStart();
  lastCode_.clear();
}

bool ReplyReader::inStep() const { return closed_ || lastCode_ == "105" || lastCode_ == "999"; }
