/*
 * Replaces a VQCommander's transport with a script. Every line sent is recorded and releases the
 * next scripted answer into a waiting buffer, which reads drain piece by piece.
 */
#include "tests/support/ScriptedCommander.h"

#include "link/Exception/VQCommanderExceptions.h"

namespace testsupport {

// The fixed host, port and connection id only feed the base class. The greeting starts out as
// waiting output.
ScriptedCommander::ScriptedCommander(std::string greeting, std::vector<std::string> answers,
                                     std::size_t pieceSize)
    : VQCommander({{"hostname", "scripted"}, {"portnumber", "22"}, {"connectionid", "0"}}),
      answers_(std::move(answers)),
      pieceSize_(pieceSize),
      waiting_(std::move(greeting)) {}

void ScriptedCommander::addAnswers(const std::vector<std::string>& answers) {
  answers_.insert(answers_.end(), answers.begin(), answers.end());
}

void ScriptedCommander::sendStrBytes(const std::string& text, bool hide) {
  lines_.push_back(text);
  hidden_.push_back(hide);
  // One answer per line sent. Once all are used, sends release nothing until addAnswers appends
  // more.
  if (nextAnswer_ < answers_.size()) waiting_ += answers_[nextAnswer_++];
}

std::optional<std::string> ScriptedCommander::readBytes() {
  if (waiting_.empty()) {
    if (closeWhenDone_) return std::nullopt;
    throw Exception::VQCommander::Error("no reply from the scripted server");
  }
  // Example: pieceSize 3 with "hello" waiting gives "hel", then "lo".
  std::size_t size = pieceSize_ == 0 ? waiting_.size() : std::min(pieceSize_, waiting_.size());
  std::string piece = waiting_.substr(0, size);
  waiting_.erase(0, size);
  return piece;
}

}  // namespace testsupport
