#include "managerdb/SessionLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "startup/ConfigStore.h"
#include "startup/VIVerezidLog.h"

namespace SessionLock {
namespace {

// One lock this process holds.
struct HeldLock {
  int fd;
  std::string path;
  std::string sessionId;
};

std::vector<HeldLock> held_;
pid_t lockOwner = -1;  // the process that took them; only it removes the files

bool isPlainId(const std::string& id) {
  if (id.empty()) return false;
  for (char c : id)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

// True when fd is still the file that path names: a holder removes the
// file before it lets go, so a lock taken on a removed file is worthless.
bool isCurrentFile(int fd, const std::string& path) {
  struct stat open, named;
  if (fstat(fd, &open) != 0 || stat(path.c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

void warn(const std::string& text) { VIVerezidLog::log(text, "WARNING", "SessionLock"); }

// Takes the lock of sessionId in addition to those held.
bool take(const std::string& sessionId, std::chrono::milliseconds wait) {
  if (!isPlainId(sessionId)) {
    warn("Not locking browser session '" + sessionId + "': not a session id");
    return false;
  }
  if (holds(sessionId)) return true;
  const std::string path = pathFor(sessionId);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::milliseconds(2);
  while (true) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      warn("Cannot open lock file '" + path + "': " + std::strerror(errno) +
           "; going on without the browser session lock");
      return false;
    }
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) {
        warn("Cannot lock '" + path + "': " + std::strerror(errno) +
             "; going on without the browser session lock");
        close(fd);
        return false;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        warn("Browser session lock '" + path +
             "' still held by another request; going on without it");
        close(fd);
        return false;
      }
      usleep(static_cast<useconds_t>(pause.count() * 1000));
      pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    if (isCurrentFile(fd, path)) {
      held_.push_back({fd, path, sessionId});
      lockOwner = getpid();
      return true;
    }
    close(fd);  // its holder removed it as it let go: lock the new file
    if (std::chrono::steady_clock::now() >= deadline) {
      warn("Browser session lock '" + path + "' keeps changing; going on without it");
      return false;
    }
  }
}

}  // namespace

std::string pathFor(const std::string& sessionId) {
  return CONFIG.get("CGI::Session.db.path") + "." + sessionId + ".lock";
}

bool acquire(const std::string& sessionId, std::chrono::milliseconds wait) {
  release();
  return take(sessionId, wait);
}

bool acquireAlso(const std::string& sessionId, std::chrono::milliseconds wait) { return take(sessionId, wait); }

void release() {
  if (held_.empty()) return;
  if (lockOwner != getpid()) return closeAfterFork();
  for (const HeldLock& lock : held_) {
    unlink(lock.path.c_str());
    close(lock.fd);
  }
  held_.clear();
}

void closeAfterFork() {
  for (const HeldLock& lock : held_) close(lock.fd);
  held_.clear();
}

bool held() { return !held_.empty(); }

bool holds(const std::string& sessionId) {
  return std::any_of(held_.begin(), held_.end(),
                     [&sessionId](const HeldLock& lock) { return lock.sessionId == sessionId; });
}

}  // namespace SessionLock
