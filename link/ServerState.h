#pragma once
// What the server of one connection is doing, told from the lines it is
// sent and the bytes it answers with (read through ReplyScanner, the same
// recogniser as the reply reader's):
//   Busy    a line went to the server (or it was just started and owes its
//           greeting): its answer runs up to its next prompt;
//   Ready   after the prompt "VQ> 105 ": it waits for a command;
//   Asking  after a dialogue prompt "VQ> 101 " or "VQ> 102 ": it waits for
//           the answer to a question (a user name, a password);
//   Closed  after "VQ> 999 ": it said bye.
#include <cstddef>
#include <string_view>

#include "link/ReplyScanner.h"

class ServerState {
 public:
  enum class Phase { Busy, Ready, Asking, Closed };

  // A line went to the server. Its answer begins a new line of the
  // server's output, even where the server did not end the line of the
  // question it answers: the rest of that line cannot hide a reply.
  void lineSent();
  // Looks at the next byte of the server's output; true when it changed the
  // phase (the byte completed a prompt, a question or the bye).
  bool push(char byte);
  // Looks at bytes; true when any of them changed the phase.
  bool see(std::string_view bytes);
  // How many leading bytes of bytes cannot change the phase (nor end a
  // question's line): they may be passed over; the next byte is for push().
  std::size_t passQuiet(std::string_view bytes) const;

  Phase phase() const { return phase_; }
  // True once the line of the question the server asks has ended: the
  // server now waits and sends nothing more until it is answered.
  bool questionAsked() const { return phase_ == Phase::Asking && questionLineEnded_; }

 private:
  ReplyScanner scanner_;
  Phase phase_ = Phase::Busy;
  bool questionLineEnded_ = false;
};
