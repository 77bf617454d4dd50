#include "managerdb/SessionLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "startup/ConfigStore.h"
#include "startup/VIVerezidLog.h"

namespace SessionLock {
namespace {

int lockFd = -1;
std::string lockPath;
pid_t lockOwner = -1;  // the process that took it; only it removes the file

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

}  // namespace

std::string pathFor(const std::string& sessionId) {
  return CONFIG.get("CGI::Session.db.path") + "." + sessionId + ".lock";
}

bool acquire(const std::string& sessionId, std::chrono::milliseconds wait) {
  release();
  if (!isPlainId(sessionId)) {
    warn("Not locking browser session '" + sessionId + "': not a session id");
    return false;
  }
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
      lockFd = fd;
      lockPath = path;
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

void release() {
  if (lockFd < 0) return;
  if (lockOwner != getpid()) return closeAfterFork();
  unlink(lockPath.c_str());
  close(lockFd);
  lockFd = -1;
  lockPath.clear();
}

void closeAfterFork() {
  if (lockFd < 0) return;
  close(lockFd);
  lockFd = -1;
  lockPath.clear();
}

bool held() { return lockFd >= 0; }

}  // namespace SessionLock
