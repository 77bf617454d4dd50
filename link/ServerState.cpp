#include "link/ServerState.h"

void ServerState::lineSent() {
  phase_ = Phase::Busy;
  questionLineEnded_ = false;
  scanner_.atLineStart();
}

bool ServerState::push(char byte) {
  ReplyScanner::Found found = scanner_.push(byte);
  if (byte == '\n' && phase_ == Phase::Asking) questionLineEnded_ = true;
  if (!found.code || phase_ == Phase::Closed) return false;
  const Phase before = phase_;
  if (*found.code == "105") {
    phase_ = Phase::Ready;
  } else if (*found.code == "101" || *found.code == "102") {
    phase_ = Phase::Asking;
    questionLineEnded_ = false;
  } else if (*found.code == "999") {
    phase_ = Phase::Closed;
  }
  return phase_ != before || phase_ == Phase::Asking;
}

// The line end of a question is never quiet: it ends the text of the
// question's reply line, so push() sees it.
std::size_t ServerState::passQuiet(std::string_view bytes) const { return scanner_.quietPrefix(bytes); }

bool ServerState::see(std::string_view bytes) {
  bool changed = false;
  while (!bytes.empty()) {
    bytes.remove_prefix(passQuiet(bytes));
    if (bytes.empty()) break;
    changed = push(bytes.front()) || changed;
    bytes.remove_prefix(1);
  }
  return changed;
}
