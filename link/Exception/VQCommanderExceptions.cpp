/*
 * Builds the link's exceptions on top of Exception::Base: each constructor fixes the reply number,
 * reply text and expected number, and either composes its own text or lets Base compose a default
 * one. A number of 0 counts as missing and is replaced by the class's default before it goes into
 * both the stored number and the text, so the two agree.
 */
#include "link/Exception/VQCommanderExceptions.h"

#include <cctype>
#include <cstdio>

namespace Exception::VQCommander {
namespace {

int orDefault(int value, int fallback) { return value == 0 ? fallback : value; }

std::string defaultText(int number, const std::string& replyText, int expected) {
  return "Error received message num " + std::to_string(number) + ": " + replyText +
         " when expecting: " + std::to_string(expected) + "\n";
}

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

// The default text uses the already defaulted number: Base(0, "bad", 7) gives "Error received
// message num 500: bad when expecting: 7\n".
Base::Base(int messageNum, std::string messageText, int expectedMessageNum, std::string text,
           RaiseLocation where)
    : Exception::Base(text.empty() ? defaultText(orDefault(messageNum, 500), messageText,
                                                 expectedMessageNum)
                                   : std::move(text),
                      where),
      messageNum_(orDefault(messageNum, 500)),
      messageText_(std::move(messageText)),
      expectedMessageNum_(expectedMessageNum) {}

bool Base::notify() const {
  std::string trace = stacktrace_;
  // Only the first line break followed by a non-word character gets four blanks: for "f\ng\n  h"
  // the break before "g" is skipped and the one before the blanks is indented. The bound leaves a
  // final trailing break alone.
  for (std::size_t i = 0; i + 1 < trace.size(); ++i) {
    if (trace[i] == '\n' && !isWordChar(trace[i + 1])) {
      trace.replace(i, 1, "\n    ");
      break;
    }
  }
  std::printf("Exception: %s\n    %s", text_.c_str(), trace.c_str());
  return true;
}

Error::Error(const std::string& errorText, RaiseLocation where)
    : Base(500, "", 0, "Exception::VQCommander::Error: Error: " + errorText + "\n", where) {}

// ConnectionBusy(0, "x") stores 5000 and says "Error 5000: connection not available, x \n".
ConnectionBusy::ConnectionBusy(int messageNum, const std::string& messageText,
                               RaiseLocation where)
    : Base(orDefault(messageNum, 5000), messageText, 0,
           "Error " + std::to_string(orDefault(messageNum, 5000)) +
               ": connection not available, " + messageText + " \n",
           where) {}

SequenceError::SequenceError(int messageNum, const std::string& messageText,
                             int expectedMessageNum, RaiseLocation where)
    : Base(orDefault(messageNum, 500), messageText, expectedMessageNum,
           "Exception::VQCommander::SequenceError: Received unexpected message " +
               std::to_string(orDefault(messageNum, 500)) + " from VQ server '" + messageText +
               "' when expecting " + std::to_string(expectedMessageNum) + "\n",
           where) {}

}  // namespace Exception::VQCommander
