#include "tests/support/LeftoverCheck.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {
namespace {

std::set<pid_t>& pools() {
  static std::set<pid_t> p;
  return p;
}

std::set<pid_t>& trackedChildren() {
  static std::set<pid_t> c;
  return c;
}

char stateOf(pid_t pid, pid_t* parent = nullptr);

// Reaps ended children that no ChildProcess waits for (the adopted ones).
void reapEnded() {
  DIR* proc = opendir("/proc");
  if (!proc) return;
  while (dirent* entry = readdir(proc)) {
    pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0 || trackedChildren().count(pid)) continue;
    pid_t parent = 0;
    char state = stateOf(pid, &parent);
    if (parent == getpid() && (state == 'Z' || state == 'X')) waitpid(pid, nullptr, WNOHANG);
  }
  closedir(proc);
}

// The state letter of a process, or 0 when it does not exist.
char stateOf(pid_t pid, pid_t* parent) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  std::size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return 0;
  if (parent) *parent = std::atoi(line.c_str() + close + 4);
  return line[close + 2];
}

bool alive(pid_t pid) {
  char state = stateOf(pid);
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
    char state = stateOf(pid, &parent);
    if (parent == getpid() && state != 0 && state != 'Z' && state != 'X') found.push_back(pid);
  }
  closedir(proc);
  return found;
}

const char* const kSuffixes[] = {".out", ".err", ".in", ".token"};

std::string pipePath(pid_t pid, const char* suffix) {
  return "/tmp/ruduz_" + std::to_string(pid) + suffix;
}

class NothingLeftBehind : public ::testing::Environment {
 public:
  void SetUp() override { prctl(PR_SET_CHILD_SUBREAPER, 1); }

  void TearDown() override {
    for (pid_t pid : pools()) waitForPoolEnd(pid);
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
        pools().insert(pid);
        kill(pid, SIGKILL);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      reapEnded();
    }
    trackedChildren().clear();
    reapEnded();
    for (pid_t pid : pools()) {
      for (const char* suffix : kSuffixes) {
        std::string path = pipePath(pid, suffix);
        struct stat st;
        if (lstat(path.c_str(), &st) == 0) {
          ADD_FAILURE() << "pool file left behind: " << path;
          unlink(path.c_str());
        }
      }
    }
  }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new NothingLeftBehind);

}  // namespace

void rememberPool(pid_t pid) { pools().insert(pid); }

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
