#pragma once
// Turns the bytes a VQ server sends into reply codes and body lines.
//
// The server's output, line by line:
//   "HELLO VQSERVER - <version>"   the greeting, once per connection
//   "VQ> <code> <text>"            a reply line; code of three or more digits
//   "VQ> 105 "                     the prompt: the server waits for a line
//   "VQ> 999 <text>"               bye: the server ends the connection
//   "VQ> 900 <text>"               a notice, skipped by the reply reader
//   anything else                  body lines of the reply before them
//
// A reply line counts as soon as the blank after its code has arrived; its
// text stays in the buffer and is the next body line. A line sent to answer
// a question ("VQ> 101 Username:") ends the question's line for the reader:
// what is left of it is passed over, up to its line end or up to a reply
// head on the same line (a server that echoes nothing may write its next
// question there at once). Where a reply begins
// is told by ReplyScanner, one byte at a time, so a reply line, a prompt or
// the greeting is found the same way however the reads cut the stream.
// Reading a long line costs time in proportion to its length.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "link/ReplyScanner.h"

class ReplyReader {
 public:
  // The next bytes of the server's output, or nothing once it has closed.
  using ByteSource = std::function<std::optional<std::string>()>;

  // Where a body ends. Plain: at any reply line with exactly three digits
  // (the plain interpreter). PromptOnly: only at "VQ> 105"; every other
  // reply line is a body line (the interpreter that keeps error replies).
  enum class BodyEnd { Plain, PromptOnly };

  explicit ReplyReader(ByteSource source) : source_(std::move(source)) {}

  // The code of the next reply line ("105", "5000"), or nothing when the
  // connection closed first. Skips the greeting (noting its version text),
  // code 900 and any text that begins no reply line. The flavour only
  // chooses the log texts.
  std::optional<std::string> shiftMessage(BodyEnd flavour = BodyEnd::Plain);

  // The next body line with its "\n", or nothing at the body end or when
  // the connection closed. At the body end a "\n" is put in front of the
  // buffer: the next reply read drops it, the next body read returns it as
  // an empty line.
  std::optional<std::string> shiftBodyLine(BodyEnd end = BodyEnd::Plain);

  // A line went to the server. Read inside the text of a reply line (the
  // question the line answers), the next read first passes over the rest
  // of that line: up to and with its line end, or up to a reply head, bytes
  // that arrive later included. After the prompt nothing is passed over.
  void lineSent();

  // Puts a prompt that a reply read has taken back in front of the buffer,
  // so that the next reader meets it again.
  void putBackPrompt();
  // Puts the head ("VQ> " + code + " ") of the reply line that a reply read
  // has just taken back in front of its text, so that the next body read
  // returns the whole line.
  void putBackReplyHead(const std::string& code);

  // True when the connection is between commands: the last reply read was
  // the prompt or bye, or the connection has closed.
  bool inStep() const;

  bool receivedHello() const { return receivedHello_; }
  bool receivedBye() const { return receivedBye_; }
  bool closed() const { return closed_; }
  // Text received and not yet consumed.
  std::string_view buffer() const { return std::string_view(buffer_).substr(start_); }

 private:
  // Appends the next bytes; false (and closed) when there are none.
  bool readMore();
  // Drops count bytes from the front of the unconsumed text.
  void consume(std::size_t count);
  // Puts text in front of the unconsumed text.
  void putFront(std::string_view text);
  // Passes over the rest of an answered question's line (lineSent); false
  // when the connection closed first.
  bool passQuestionRest();

  ByteSource source_;
  // The unconsumed text is buffer_ from start_ on; the consumed front is
  // dropped only now and then, so that taking text costs nothing per byte.
  std::string buffer_;
  std::size_t start_ = 0;
  // How many unconsumed bytes are known to hold no line end.
  std::size_t searched_ = 0;
  ReplyScanner scanner_;
  std::string lastCode_;
  bool receivedHello_ = false;
  bool receivedBye_ = false;
  bool closed_ = false;
  // The rest of an answered question's line is still to be passed over.
  bool passing_ = false;
};
