#pragma once
// A forked copy of the test process that runs one function and talks to
// the test through two message pipes. The child always leaves through
// _exit, so it never runs the test's destructors or leak checks.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace testsupport {

// One end of the message pipes; messages are whole byte strings.
class MessageChannel {
 public:
  MessageChannel(int readFd, int writeFd) : readFd_(readFd), writeFd_(writeFd) {}
  void send(const std::string& message) const;
  // The next message, or nothing at end of file or after the timeout.
  std::optional<std::string> receive(std::chrono::milliseconds timeout) const;

 private:
  int readFd_;
  int writeFd_;
};

class ChildProcess {
 public:
  // Forks; the child runs body and _exits with its result (an exception
  // is sent as a message "uncaught: <text>" and gives status 99).
  explicit ChildProcess(std::function<int(const MessageChannel&)> body);
  // Kills the child if it still runs, and reaps it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  void send(const std::string& message) const { channel_.send(message); }
  std::optional<std::string> receive(
      std::chrono::milliseconds timeout = std::chrono::seconds(60)) const {
    return channel_.receive(timeout);
  }
  // Waits for the child's end (killing it after the timeout) and returns
  // its exit status, or 128 + signal.
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  MessageChannel channel_{-1, -1};
  bool reaped_ = false;
  int status_ = -1;
};

}  // namespace testsupport
