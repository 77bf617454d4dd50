#include "link/PoolAttachment.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "link/Exception/VQCommanderExceptions.h"
#include "link/LinkTimings.h"
#include "link/PoolPipes.h"
#include "link/UniqueFd.h"
#include "startup/VIVerezidLog.h"

namespace PoolAttachment {
namespace {

using Clock = std::chrono::steady_clock;

struct Handles {
  UniqueFd out, err, in;
};

Handles& handles() {
  static Handles* h = new Handles;  // lives until the process ends
  return *h;
}

void log(const std::string& text, const char* level) { VIVerezidLog::log(text, level, "VQCommander"); }

struct PipeTexts {
  const char* suffix;
  const char* logText;
  const char* exceptionText;
};

const PipeTexts kOut{".out", "Cannot open fifo *FD_IMPORTED_OUT  '", "' for read"};
const PipeTexts kErr{".err", "Cannot open fifo *FD_IMPORTED_ERR  '", "' for read"};
const PipeTexts kIn{".in", "Cannot open fifo *FD_IMPORTED_IN   '", "' for write"};

[[noreturn]] void openFailed(const std::string& id, const PipeTexts& pipe, const std::string& why) {
  std::string path = PoolPipes::path(id, pipe.suffix);
  log(pipe.logText + path + pipe.exceptionText + " : " + why, "ERROR");
  throw Exception::VQCommander::Error("Cannot open file '" + path + pipe.exceptionText + ": " + why);
}

[[noreturn]] void busyOrGone(const std::string& id) {
  if (!poolProcessExists(std::stoi(id))) {
    std::string text = "Cannot reuse connection '" + id + "': connection pool process " + id +
                       " has ended";
    log(text, "ERROR");
    throw Exception::VQCommander::Error(text);
  }
  log("Connection is used by another process", "DEBUG");
  throw Exception::VQCommander::ConnectionBusy(5000, "Connection is used by another process");
}

void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

// Opens one pipe without blocking. A write open waits (until the deadline)
// for the pool to open its read end.
UniqueFd openPipe(const std::string& id, const PipeTexts& pipe, int flags, Clock::time_point deadline) {
  std::string path = PoolPipes::path(id, pipe.suffix);
  while (true) {
    // Looked at before the open too, so that a foreign write end is
    // refused at once instead of being waited for.
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && !PoolPipes::isOwnPoolPipe(st))
      openFailed(id, pipe, "not a pipe of a connection pool of this user");
    UniqueFd fd(open(path.c_str(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (fd.valid()) {
      if (!PoolPipes::isOwnPoolPipe(fd.get()))
        openFailed(id, pipe, "not a pipe of a connection pool of this user");
      return fd;
    }
    if (errno == EINTR) continue;
    if (errno != ENXIO) openFailed(id, pipe, std::strerror(errno));
    if (Clock::now() >= deadline || !poolProcessExists(std::stoi(id))) busyOrGone(id);
    pause();
  }
}

void lockWithin(const std::string& id, int fd, Clock::time_point deadline) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return;  // a failed lock is not reported
    if (Clock::now() >= deadline) busyOrGone(id);
    pause();
  }
}

std::string sendError(int error) {
  return "Cannot send bytes to server connection: syswrite failed: " + std::string(std::strerror(error));
}

// One write with SIGPIPE held back, so that a pool that has gone is an
// EPIPE error and never ends the process.
ssize_t writeWithoutSignal(int fd, const std::string& bytes) {
  sigset_t pipeSet, oldMask, pending;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  sigpending(&pending);
  bool wasPending = sigismember(&pending, SIGPIPE);
  sigprocmask(SIG_BLOCK, &pipeSet, &oldMask);
  ssize_t written = write(fd, bytes.data(), bytes.size());
  int error = errno;
  if (written < 0 && error == EPIPE && !wasPending) {
    timespec zero{0, 0};
    while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  sigprocmask(SIG_SETMASK, &oldMask, nullptr);
  errno = error;
  return written;
}

}  // namespace

bool poolProcessExists(int pid) {
  if (pid <= 0) return false;
  if (kill(pid, 0) != 0 && errno != EPERM) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;  // no /proc: trust the signal test
  std::size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return true;
  char state = line[close + 2];
  return state != 'Z' && state != 'X';
}

void attach(const std::string& id) {
  const Clock::time_point deadline = Clock::now() + LinkTimings::kAttachLimit;
  log("(server connection pool): timeout started ", "DEBUG");
  Handles fresh;
  fresh.out = openPipe(id, kOut, O_RDONLY, deadline);
  lockWithin(id, fresh.out.get(), deadline);
  fresh.err = openPipe(id, kErr, O_RDONLY, deadline);
  lockWithin(id, fresh.err.get(), deadline);
  fresh.in = openPipe(id, kIn, O_WRONLY | O_APPEND, deadline);
  lockWithin(id, fresh.in.get(), deadline);
  handles() = std::move(fresh);
}

int outFd() { return handles().out.get(); }
int errFd() { return handles().err.get(); }
int inFd() { return handles().in.get(); }

void writeLine(const std::string& bytes) {
  int fd = handles().in.get();
  if (fd < 0) {
    log(sendError(EBADF), "ERROR");
    throw Exception::VQCommander::Error(sendError(EBADF));
  }
  const Clock::time_point deadline = Clock::now() + LinkTimings::replyDeadline();
  while (true) {
    ssize_t written = writeWithoutSignal(fd, bytes);
    if (written == static_cast<ssize_t>(bytes.size())) return;
    int error = written < 0 ? errno : EAGAIN;
    if (written > 0) {
      // A line is at most one pipe buffer, so this cannot happen; never
      // write its rest as a separate, cookie-less line.
      error = EIO;
    }
    if (error == EINTR) continue;
    if (error != EAGAIN) {
      log(sendError(error), "ERROR");
      throw Exception::VQCommander::Error(sendError(error));
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      log(sendError(ETIMEDOUT), "ERROR");
      throw Exception::VQCommander::Error(sendError(ETIMEDOUT));
    }
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, static_cast<int>(left.count()));
  }
}

}  // namespace PoolAttachment
