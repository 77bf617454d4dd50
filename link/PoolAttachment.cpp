#include "link/PoolAttachment.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "link/Backoff.h"
#include "link/Exception/VQCommanderExceptions.h"
#include "link/LinkTimings.h"
#include "link/PoolPipes.h"
#include "link/PoolToken.h"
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

bool goneOnWrite = false;
// The pid of the pool the process is attached to ("" when none).
std::string attachedPid;

void log(const std::string& text, const char* level) { VIVerezidLog::log(text, level, "VQCommander"); }

[[noreturn]] void fail(const std::string& text) {
  log(text, "ERROR");
  throw Exception::VQCommander::Error(text);
}

struct PipeTexts {
  const char* suffix;
  const char* logText;
  const char* exceptionText;
};

const PipeTexts kOut{".out", "Cannot open fifo *FD_IMPORTED_OUT  '", "' for read"};
const PipeTexts kErr{".err", "Cannot open fifo *FD_IMPORTED_ERR  '", "' for read"};
const PipeTexts kIn{".in", "Cannot open fifo *FD_IMPORTED_IN   '", "' for write"};

[[noreturn]] void openFailed(const std::string& pid, const PipeTexts& pipe, const std::string& why) {
  std::string path = PoolPipes::path(pid, pipe.suffix);
  log(pipe.logText + path + pipe.exceptionText + " : " + why, "ERROR");
  throw Exception::VQCommander::Error("Cannot open file '" + path + pipe.exceptionText + ": " + why);
}

// Fails unless the pool of id holds its token file with its token. The
// files of an ended pool are removed on the way.
void requireLivePool(const std::string& id, const PoolPipes::PoolId& pool) {
  const std::string prefix = "Cannot reuse connection '" + id + "': ";
  switch (PoolToken::holder(pool.pid, pool.token)) {
    case PoolToken::Holder::Ours:
      return;
    case PoolToken::Holder::Another:
      fail(prefix + "another connection pool has the process id " + pool.pid);
    case PoolToken::Holder::Nobody:
      fail(prefix + "connection pool process " + pool.pid + " has ended");
    case PoolToken::Holder::Foreign:
      fail(prefix + "'" + PoolPipes::path(pool.pid, ".token") + "' is not a token file of this user");
    case PoolToken::Holder::NoFile:
      break;
  }
  // No token file: the Part's test of the pipes names what is missing.
  for (const char* suffix : {".in", ".out", ".err"}) {
    const std::string path = PoolPipes::path(pool.pid, suffix);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
      fail(prefix + "'" + path + "' does not exist or is not a pipe: " + std::strerror(errno));
  }
  fail(prefix + "'" + PoolPipes::path(pool.pid, ".token") + "' does not exist: " + std::strerror(ENOENT));
}

[[noreturn]] void busyOrGone(const std::string& id, const PoolPipes::PoolId& pool) {
  requireLivePool(id, pool);
  log("Connection is used by another process", "DEBUG");
  throw Exception::VQCommander::ConnectionBusy(5000, "Connection is used by another process");
}

// Opens one pipe without blocking; the pool keeps its ends open, so an open
// that finds no reader means the pool has gone.
UniqueFd openPipe(const std::string& id, const PoolPipes::PoolId& pool, const PipeTexts& pipe, int flags) {
  const std::string path = PoolPipes::path(pool.pid, pipe.suffix);
  // Looked at before the open too, so that a foreign write end is refused
  // instead of being opened.
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && !PoolPipes::isOwnPoolPipe(st))
    openFailed(pool.pid, pipe, "not a pipe of a connection pool of this user");
  while (true) {
    UniqueFd fd(open(path.c_str(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (fd.valid()) {
      if (!PoolPipes::isOwnPoolPipe(fd.get())) openFailed(pool.pid, pipe, "not a pipe of a connection pool of this user");
      return fd;
    }
    if (errno == EINTR) continue;
    if (errno == ENXIO) requireLivePool(id, pool);
    openFailed(pool.pid, pipe, std::strerror(errno));
  }
}

void lockWithin(const std::string& id, const PoolPipes::PoolId& pool, int fd, Clock::time_point deadline) {
  Backoff backoff;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return;  // a failed lock is not reported
    if (Clock::now() >= deadline) busyOrGone(id, pool);
    backoff.pause();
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

// Writes bytes to fd in one write, waiting until deadline for room.
// Returns 0, or the error that stopped it (ETIMEDOUT at the deadline).
int writeWithin(int fd, const std::string& bytes, Clock::time_point deadline) {
  while (true) {
    ssize_t written = writeWithoutSignal(fd, bytes);
    if (written == static_cast<ssize_t>(bytes.size())) return 0;
    // A line is at most one pipe buffer, so a part can never be written;
    // its rest must never go out as a separate, cookie-less line.
    const int error = written < 0 ? errno : EIO;
    if (error == EINTR) continue;
    if (error != EAGAIN) return error;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return ETIMEDOUT;
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, static_cast<int>(left));
  }
}

}  // namespace

std::string attach(const std::string& id) {
  const std::optional<PoolPipes::PoolId> pool = PoolPipes::parseId(id);
  if (!pool) fail("Cannot reuse connection '" + id + "': not a connection id of this console");
  requireLivePool(id, *pool);
  // The locks of an attachment to the same pool would stand in its way.
  if (attachedPid == pool->pid) detach();
  const Clock::time_point deadline = Clock::now() + LinkTimings::kAttachLimit;
  log("(server connection pool): timeout started ", "DEBUG");
  Handles fresh;
  fresh.out = openPipe(id, *pool, kOut, O_RDONLY);
  lockWithin(id, *pool, fresh.out.get(), deadline);
  fresh.err = openPipe(id, *pool, kErr, O_RDONLY);
  lockWithin(id, *pool, fresh.err.get(), deadline);
  fresh.in = openPipe(id, *pool, kIn, O_WRONLY | O_APPEND);
  lockWithin(id, *pool, fresh.in.get(), deadline);

  const std::string nonce = PoolPipes::newToken();
  const std::string hello = std::string(PoolPipes::kHello) + nonce + "\n";
  if (int error = writeWithin(fresh.in.get(), hello, Clock::now() + LinkTimings::replyDeadline()))
    fail("Cannot reuse connection '" + id + "': the hello line was not written: " + std::strerror(error));
  handles() = std::move(fresh);
  attachedPid = pool->pid;
  goneOnWrite = false;
  return std::string(PoolPipes::kMarker) + nonce + "\n";
}

void detach() {
  handles() = Handles();
  attachedPid.clear();
}

int outFd() { return handles().out.get(); }
int errFd() { return handles().err.get(); }
int inFd() { return handles().in.get(); }

bool poolGoneOnWrite() { return goneOnWrite; }

void writeLine(const std::string& bytes) {
  int fd = handles().in.get();
  int error = fd < 0 ? EBADF : writeWithin(fd, bytes, Clock::now() + LinkTimings::replyDeadline());
  if (error == 0) return;
  goneOnWrite = error == EPIPE;
  log(sendError(error), "ERROR");
  throw Exception::VQCommander::Error(sendError(error));
}

}  // namespace PoolAttachment
