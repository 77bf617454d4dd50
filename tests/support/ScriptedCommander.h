#pragma once
// A VQCommander that talks to a scripted server instead of a pool: the
// server's first output (the greeting) is waiting at the start, and every
// line sent releases the next scripted answer. Reads hand out what is
// waiting in pieces of a fixed size, to show split reads.
#include <cstddef>
#include <string>
#include <vector>

#include "link/VQCommander.h"

namespace testsupport {

class ScriptedCommander : public VQCommander {
 public:
  // pieceSize 0 hands out everything waiting at once.
  ScriptedCommander(std::string greeting, std::vector<std::string> answers, std::size_t pieceSize = 0);

  // Once the script has run out, the server closes the connection instead
  // of waiting.
  void closeWhenDone() { closeWhenDone_ = true; }
  // Appends answers to the script.
  void addAnswers(const std::vector<std::string>& answers);

  void sendStrBytes(const std::string& text, bool hide = false) override;
  // With nothing waiting, the scripted server waits for a line: that ends
  // like the transport's reply deadline, with Exception::VQCommander::Error
  // "no reply from the scripted server". With closeWhenDone: nothing.
  std::optional<std::string> readBytes() override;

  // The lines sent, in order, and whether each was hidden from the log.
  const std::vector<std::string>& lines() const { return lines_; }
  const std::vector<bool>& hidden() const { return hidden_; }
  // Server output not yet read by the console.
  const std::string& waiting() const { return waiting_; }

 private:
  std::vector<std::string> answers_;
  std::size_t nextAnswer_ = 0;
  std::size_t pieceSize_;
  std::string waiting_;
  bool closeWhenDone_ = false;
  std::vector<std::string> lines_;
  std::vector<bool> hidden_;
};

}  // namespace testsupport
