#pragma once
// The failures of the server link: the transport (pipes, attach, line I/O)
// and the reply interpreters raise these.
//
//   Exception::VQCommander::Base            reply number, reply text, expected number
//     Exception::VQCommander::Error         a general transport failure (number 500)
//       Exception::VQCommander::ReplyDeadline   the server sent nothing in time
//       Exception::VQCommander::ConnectionLost  the connection ended under a request
//       Exception::VQCommander::UnsendableText  a text that cannot go out as one line
//     Exception::VQCommander::ConnectionBusy  another request holds the connection
//     Exception::VQCommander::SequenceError   an unexpected reply
//
// The string form of every class is its text.
#include <source_location>
#include <string>

#include "startup/Exception/Exceptions.h"

namespace Exception::VQCommander {

class Base : public Exception::Base {
 public:
  // A number, reply text or expected number that is missing (0 or empty)
  // takes its default: 500, "" and 0. Without a text the text is
  // "Error received message num N: <reply text> when expecting: E\n".
  explicit Base(int messageNum = 500, std::string messageText = "", int expectedMessageNum = 0,
                std::string text = "",
                std::source_location where = std::source_location::current());

  int getMessageNum() const { return messageNum_; }
  const std::string& getMessageText() const { return messageText_; }
  int getExpectedMessageNum() const { return expectedMessageNum_; }

  // Writes "Exception: " + text + "\n", four blanks and the stack trace
  // (its first line break before non-word characters indented by four
  // blanks) to standard output.
  bool notify() const override;

 private:
  int messageNum_;
  std::string messageText_;
  int expectedMessageNum_;
};

// "Exception::VQCommander::Error: Error: " + error text + "\n"; number 500.
class Error : public Base {
 public:
  explicit Error(const std::string& errorText = "",
                 std::source_location where = std::source_location::current());
};

// The server's next bytes did not come within the reply deadline. The
// connection is out of step: this request sends nothing more on it.
class ReplyDeadline : public Error {
 public:
  explicit ReplyDeadline(const std::string& errorText,
                         std::source_location where = std::source_location::current())
      : Error(errorText, where), reason_(errorText) {}
  // The error text alone: "no reply from the server within 60 seconds".
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

// The connection pool (and with it the server connection) ended while a
// request used the connection, outside its bye or exit.
class ConnectionLost : public Error {
 public:
  explicit ConnectionLost(const std::string& errorText,
                          std::source_location where = std::source_location::current())
      : Error(errorText, where) {}
};

// A text that would not reach the server as the one line it is meant to
// be (it holds a line break); nothing was sent.
class UnsendableText : public Error {
 public:
  explicit UnsendableText(const std::string& errorText,
                          std::source_location where = std::source_location::current())
      : Error(errorText, where) {}
};

// "Error " + number + ": connection not available, " + reply text + " \n";
// number 5000 by default.
class ConnectionBusy : public Base {
 public:
  explicit ConnectionBusy(int messageNum = 5000, const std::string& messageText = "",
                          std::source_location where = std::source_location::current());
};

// "Exception::VQCommander::SequenceError: Received unexpected message N from
// VQ server '<reply text>' when expecting E\n".
class SequenceError : public Base {
 public:
  explicit SequenceError(int messageNum = 500, const std::string& messageText = "",
                         int expectedMessageNum = 0,
                         std::source_location where = std::source_location::current());
};

}  // namespace Exception::VQCommander
