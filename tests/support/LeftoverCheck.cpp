#include "tests/support/LeftoverCheck.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {
namespace {

// The remembered pools and the token each started with ("" when the
// token file was gone before the pool was remembered).
std::map<pid_t, std::string>& pools() {
  static std::map<pid_t, std::string> p;
  return p;
}

std::set<pid_t>& trackedChildren() {
  static std::set<pid_t> c;
  return c;
}

// Reaps ended children that no ChildProcess waits for (the adopted ones).
void reapEnded() {
  DIR* proc = opendir("/proc");
  if (!proc) return;
  while (dirent* entry = readdir(proc)) {
    pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0 || trackedChildren().count(pid)) continue;
    pid_t parent = 0;
    char state = processState(pid, &parent);
    if (parent == getpid() && (state == 'Z' || state == 'X')) waitpid(pid, nullptr, WNOHANG);
  }
  closedir(proc);
}


bool alive(pid_t pid) {
  char state = processState(pid);
  return state != 0 && state != 'Z' && state != 'X';
}

std::vector<pid_t> liveChildren() {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* entry = readdir(proc)) {
    pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    pid_t parent = 0;
    char state = processState(pid, &parent);
    if (parent == getpid() && state != 0 && state != 'Z' && state != 'X') found.push_back(pid);
  }
  closedir(proc);
  return found;
}

const char* const kSuffixes[] = {".out", ".err", ".in", ".token"};
const char* const kPipeSuffixes[] = {".out", ".err", ".in"};

std::string pipePath(pid_t pid, const char* suffix) {
  return "/tmp/ruduz_" + std::to_string(pid) + suffix;
}

// What the token file of pid holds, read through fd; nothing when it is no
// regular file that can be read.
std::optional<std::string> tokenIn(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  char buffer[256];
  const ssize_t got = pread(fd, buffer, sizeof buffer, 0);
  if (got < 0) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(got));
}

int openTokenFile(pid_t pid) {
  return open(pipePath(pid, ".token").c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

// What the token file of pid holds now; nothing when there is none.
std::optional<std::string> currentToken(pid_t pid) {
  const int fd = openTokenFile(pid);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> token = tokenIn(fd);
  close(fd);
  return token;
}

// True when the token file at path is still the file open on fd.
bool stillNamed(const std::string& path, int fd) {
  struct stat atPath, open;
  return lstat(path.c_str(), &atPath) == 0 && fstat(fd, &open) == 0 && atPath.st_dev == open.st_dev &&
         atPath.st_ino == open.st_ino;
}

// Removes the files of pid when they are still those of the pool that
// started with token: the token file holds token and no live process holds
// its lock (a pool holds it for its whole life). Under the lock no new pool
// of the same pid takes the file over meanwhile. Appends what it removed.
void removeIfStillOurs(pid_t pid, const std::string& token, std::vector<std::string>& removed) {
  if (token.empty()) return;
  const int fd = openTokenFile(pid);
  if (fd < 0) return;
  const std::string tokenPath = pipePath(pid, ".token");
  if (flock(fd, LOCK_EX | LOCK_NB) == 0 && tokenIn(fd) == token && stillNamed(tokenPath, fd)) {
    for (const char* suffix : kPipeSuffixes) {
      const std::string path = pipePath(pid, suffix);
      struct stat st;
      if (lstat(path.c_str(), &st) == 0 && unlink(path.c_str()) == 0) removed.push_back(path);
    }
    if (unlink(tokenPath.c_str()) == 0) removed.push_back(tokenPath);
  }
  close(fd);
}

class NothingLeftBehind : public ::testing::Environment {
 public:
  void SetUp() override { prctl(PR_SET_CHILD_SUBREAPER, 1); }

  void TearDown() override {
    for (const auto& [pid, token] : pools()) waitForPoolEnd(pid);
    // Grace for processes that are just ending (a stand-in after its pool).
    for (int i = 0; i < 200 && !liveChildren().empty(); ++i) {
      reapEnded();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (int round = 0; round < 5; ++round) {
      std::vector<pid_t> left = liveChildren();
      if (left.empty()) break;
      for (pid_t pid : left) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        ADD_FAILURE() << "process left behind: " << pid << " (" << name << ")";
        // Its token (when it is a pool) is read while the pid is still its.
        rememberPool(pid);
        kill(pid, SIGKILL);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      reapEnded();
    }
    trackedChildren().clear();
    reapEnded();
    for (const std::string& path : removeLeftoverPoolFiles()) ADD_FAILURE() << "pool file left behind: " << path;
  }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new NothingLeftBehind);

}  // namespace

char processState(pid_t pid, pid_t* parent) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  std::size_t close = line.rfind(')');
  if (close == std::string::npos || close + 4 >= line.size()) return 0;
  if (parent) *parent = std::atoi(line.c_str() + close + 4);
  return line[close + 2];
}

void rememberPool(pid_t pid) {
  std::string& token = pools()[pid];
  if (token.empty()) token = currentToken(pid).value_or("");
}

std::string rememberedToken(pid_t pid) {
  auto found = pools().find(pid);
  return found == pools().end() ? "" : found->second;
}

std::vector<std::string> removeLeftoverPoolFiles() {
  std::vector<std::string> removed;
  for (const auto& [pid, token] : pools()) removeIfStillOurs(pid, token, removed);
  pools().clear();
  return removed;
}

void trackChild(pid_t pid, bool tracked) {
  if (tracked)
    trackedChildren().insert(pid);
  else
    trackedChildren().erase(pid);
}

bool waitForPoolEnd(pid_t pid) {
  for (int i = 0; i < 1000; ++i) {
    reapEnded();
    if (!alive(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool poolFilesExist(pid_t pid) {
  for (const char* suffix : kSuffixes) {
    struct stat st;
    if (lstat(pipePath(pid, suffix).c_str(), &st) == 0) return true;
  }
  return false;
}

}  // namespace testsupport
