#include "link/ServerState.h"

void ServerState::lineSent() {
  phase_ = Phase::Busy;
  questionLineEnded_ = false;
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

bool ServerState::see(std::string_view bytes) {
  bool changed = false;
  for (std::size_t at = 0; at < bytes.size();) {
    // Bytes that cannot end a line or begin a head change nothing.
    at += scanner_.quietRun(bytes.substr(at));
    if (at < bytes.size()) changed = push(bytes[at++]) || changed;
  }
  return changed;
}
