#include "link/PoolToken.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "link/Backoff.h"
#include "link/LinkTimings.h"
#include "link/PoolPipes.h"

namespace PoolToken {
namespace {

bool isOwnTokenFile(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 07777) == PoolPipes::kTokenMode;
}

// True when path still names the file open on fd.
bool stillNamed(const std::string& path, int fd) {
  struct stat atPath, open;
  return lstat(path.c_str(), &atPath) == 0 && fstat(fd, &open) == 0 && atPath.st_dev == open.st_dev &&
         atPath.st_ino == open.st_ino;
}

int lockExclusive(int fd, int flags) {
  int result;
  while ((result = flock(fd, LOCK_EX | flags)) != 0 && errno == EINTR) {
  }
  return result;
}

// The lock of a new pool. Another process holds it only for a moment (a
// request that removes what an ended pool left), so a lock that stays taken
// for as long as a pool may take to start is refused rather than awaited.
int lockWithinStartLimit(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + LinkTimings::kPoolStartLimit;
  Backoff backoff;
  while (lockExclusive(fd, LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      errno = EWOULDBLOCK;
      return -1;
    }
    backoff.pause();
  }
  return 0;
}

}  // namespace

UniqueFd take(const std::string& pid, const std::string& token, std::string& why) {
  const std::string path = PoolPipes::path(pid, ".token");
  for (int attempt = 0; attempt < 10; ++attempt) {
    UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, PoolPipes::kTokenMode));
    if (!fd.valid()) {
      why = std::strerror(errno);
      return UniqueFd();
    }
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || !isOwnTokenFile(st)) {
      why = "not a token file of this user";
      return UniqueFd();
    }
    if (lockWithinStartLimit(fd.get()) != 0) {
      why = errno == EWOULDBLOCK ? "the token file is locked by another process" : std::strerror(errno);
      return UniqueFd();
    }
    // A request that found an ended pool's file may have removed it
    // meanwhile: then the lock is on a file nobody finds.
    if (!stillNamed(path, fd.get())) continue;
    if (ftruncate(fd.get(), 0) != 0 || pwrite(fd.get(), token.data(), token.size(), 0) !=
                                           static_cast<ssize_t>(token.size())) {
      why = std::strerror(errno);
      return UniqueFd();
    }
    return fd;
  }
  why = "the token file was replaced again and again";
  return UniqueFd();
}

Holder holder(const std::string& pid, const std::string& token) {
  const std::string path = PoolPipes::path(pid, ".token");
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return errno == ENOENT ? Holder::NoFile : Holder::Foreign;
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || !isOwnTokenFile(st)) return Holder::Foreign;
  if (lockExclusive(fd.get(), LOCK_NB) == 0) {
    // Nobody holds it: the pool that wrote it has ended. What it left goes.
    if (stillNamed(path, fd.get())) {
      std::string ignored;
      removeOwnPipes(pid, ignored);
      unlink(path.c_str());
    }
    return Holder::Nobody;
  }
  char held[PoolPipes::kTokenLength + 1];
  const ssize_t got = pread(fd.get(), held, sizeof held, 0);
  return got == static_cast<ssize_t>(token.size()) && token.compare(0, token.size(), held, token.size()) == 0
             ? Holder::Ours
             : Holder::Another;
}

bool removeOwnPipes(const std::string& pid, std::string& why) {
  bool clear = true;
  for (const char* suffix : {".out", ".err", ".in"}) {
    const std::string path = PoolPipes::path(pid, suffix);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISFIFO(st.st_mode) && st.st_uid == geteuid()) {
      if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        why = path + ": " + std::strerror(errno);
        clear = false;
      }
    } else {
      why = path + ": not a named pipe of this user";
      clear = false;
    }
  }
  return clear;
}

}  // namespace PoolToken
