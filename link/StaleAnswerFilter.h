#pragma once
// Keeps the answer to one request's line from reaching the next request.
//
// The server answers every command line up to its prompt "VQ> 105 " (or
// says bye, "VQ> 999 "); the answers to dialogue lines (a password at
// "VQ> 102 ") end at the same prompt once the dialogue is over. A request
// that ends before the prompt of its last line has come (it gave up
// waiting, or was killed) leaves the rest of that answer on the connection.
// Relayed to the next request, which has sent nothing yet, that rest would
// be read as the answer to the next request's command, and every later
// answer as the one of the command before it.
//
// The pool runs every byte the server sends through this filter. When a
// request attaches while the server still owes an answer to an earlier
// request's line, the server's output up to and including the prompt that
// ends that answer is dropped; after it, the server has nothing more to
// say until the new request's first line.
#include <string>
#include <string_view>

class StaleAnswerFilter {
 public:
  // A line (a command or an answer at a dialogue prompt) went to the server.
  // A request sends its next line only once it has read the prompt that
  // ends the answer to its previous one.
  void lineSent() {
    owed_ = true;
    if (dropping_) sentWhileDropping_ = true;
  }

  // A request attaches. The first request of a connection reads the greeting
  // and everything after it; a later one starts after the prompt that ends
  // the last answer the server owes.
  void clientAttached(bool firstClient) {
    dropping_ = owed_ && !firstClient;
    sentWhileDropping_ = false;
  }

  // The part of the server's bytes that goes to the attached request.
  std::string pass(std::string_view bytes);

  // True when the server has answered every line it was sent up to its
  // prompt (at the start, before the greeting's prompt, it has not).
  bool answered() const { return !owed_; }
  // True while the output of an earlier request's line is being dropped.
  bool dropping() const { return dropping_; }

 private:
  // The server owes the rest of an answer (at the start: the greeting).
  bool owed_ = true;
  bool dropping_ = false;
  // The attached request has sent a line while the earlier answer was
  // still being dropped: the prompt that ends that answer is not its own.
  bool sentWhileDropping_ = false;
  // The first bytes of the current output line, at most as many as a
  // prompt has, so that a prompt split between two reads is found too.
  std::string lineStart_;
};
