/*
 * Forks the test process into a child that runs one function, and links parent and child by two
 * pipes that carry length-prefixed messages. The constructor makes the pipes and forks. It gives
 * the child one read end and one write end, reports the pid to trackChild and keeps the opposite
 * ends for the parent's channel. wait polls for the child's end against a deadline and remembers
 * the status; the destructor kills and reaps a child that was never waited for.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <thread>

#include "tests/support/LeftoverCheck.h"

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// Reads exactly size bytes before the deadline, polling between reads; a timeout, a poll or read
// error, or end of file part way returns false, leaving whatever was read in into.
bool readExactly(int fd, char* into, std::size_t size, Clock::time_point deadline) {
  std::size_t done = 0;
  while (done < size) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t n = read(fd, into + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void MessageChannel::send(const std::string& message) const {
  // Each message goes out as its length in a 4-byte native-order integer followed by its bytes, so
  // "hello" is sent as 5 and then the five bytes; a write error or a zero-byte write stops sending
  // without any report.
  std::uint32_t size = static_cast<std::uint32_t>(message.size());
  std::string bytes(reinterpret_cast<const char*>(&size), sizeof size);
  bytes += message;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(writeFd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::optional<std::string> MessageChannel::receive(std::chrono::milliseconds timeout) const {
  // The length and the body share one deadline, so the timeout covers the whole message; a length
  // of zero gives an empty message without a second read.
  const Clock::time_point deadline = Clock::now() + timeout;
  std::uint32_t size = 0;
  if (!readExactly(readFd_, reinterpret_cast<char*>(&size), sizeof size, deadline)) return std::nullopt;
  std::string message(size, '\0');
  if (size && !readExactly(readFd_, message.data(), size, deadline)) return std::nullopt;
  return message;
}

ChildProcess::ChildProcess(std::function<int(const MessageChannel&)> body) {
  int down[2], up[2];
  if (pipe2(down, O_CLOEXEC) != 0 || pipe2(up, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Set before the fork, so both sides get EPIPE instead of dying when the other end is gone.
  signal(SIGPIPE, SIG_IGN);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    close(down[1]);
    close(up[0]);
    MessageChannel channel(down[0], up[1]);
    // Stays 99 when body throws; by then the exception text has been sent as a message.
    int status = 99;
    try {
      status = body(channel);
    } catch (const std::exception& failure) {
      channel.send(std::string("uncaught: ") + failure.what());
    } catch (...) {
      channel.send("uncaught: unknown");
    }
    _exit(status);
  }
  // The pid is reported to trackChild as started here, and as gone once it is reaped.
  trackChild(pid_, true);
  close(down[0]);
  close(up[1]);
  toChild_ = down[1];
  fromChild_ = up[0];
  channel_ = MessageChannel(fromChild_, toChild_);
}

int ChildProcess::wait(std::chrono::milliseconds timeout) {
  // A second call returns the remembered status without waiting again.
  if (reaped_) return status_;
  const Clock::time_point deadline = Clock::now() + timeout;
  int status = 0;
  while (true) {
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (done < 0 && errno != EINTR) return -1;
    // On timeout the child is killed and then waited for without limit, so the status shows
    // SIGKILL, 137; a waitpid error instead returns -1 and leaves the child unreaped.
    if (Clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  reaped_ = true;
  trackChild(pid_, false);
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return status_;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    trackChild(pid_, false);
  }
  if (toChild_ >= 0) close(toChild_);
  if (fromChild_ >= 0) close(fromChild_);
}

}  // namespace testsupport
