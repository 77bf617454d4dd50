#pragma once
// One connection to a simulated VQ server: the administrative line
// protocol on standard input and output. Every reply is "VQ> " + code + " "
// + text; the prompt "VQ> 105 " (no line end) says the server waits for the
// next line.
#include <string>

#include "standins/ServerFolder.h"

namespace standin {

// The prompt that ends every reply.
inline constexpr const char* kPrompt = "VQ> 105 ";

class Session {
 public:
  explicit Session(const ServerFolder& folder) : folder_(folder) {}

  // Greets, then answers line after line until "bye", "exit" or the end
  // of standard input. Returns the exit status.
  int run();

  const ServerFolder& folder() const { return folder_; }
  bool loggedIn() const { return !user_.empty(); }
  const std::string& user() const { return user_; }
  const std::string& level() const { return level_; }

  // Starts the login dialogue: the next two lines are the name and the
  // password.
  void beginLogin() { state_ = State::AwaitName; }
  // Ends the connection after the current reply.
  void endAfterReply() { ending_ = true; }

 private:
  enum class State { Command, AwaitName, AwaitPassword };

  // Sends reply under the faults of target; false when the connection must end.
  bool send(const std::string& target, const std::string& reply);
  // The reply to one received line (without its line end) and the fault
  // target it counts for.
  std::string answer(const std::string& line, std::string& target);

  const ServerFolder& folder_;
  State state_ = State::Command;
  std::string pendingName_;
  std::string user_;
  std::string level_;
  bool ending_ = false;
};

}  // namespace standin
