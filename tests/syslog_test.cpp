// The log entries of a CGI run reach the system log, end to end.
//
// Machines without a syslog daemon have no /dev/log: this test listens there
// itself for the length of one request and removes the socket afterwards.
// Where a system logger listens on /dev/log, the test process moves into a
// mount namespace of its own and puts its socket over /dev/log there, so
// that the request's entries reach the test and the machine's logger sees
// nothing of it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/support/CgiRunner.h"
#include "tests/support/TemplateDump.h"

namespace {

const char kLogSocket[] = "/dev/log";
// Serializes the test across test processes and builds run side by side.
const char kLockFile[] = "/tmp/viverezid-dev-log.lock";

sockaddr_un logAddress() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, kLogSocket, sizeof address.sun_path - 1);
  return address;
}

// True when a socket file is at /dev/log but nobody listens on it (left
// behind by an interrupted run of this test).
bool isDeadSocket() {
  struct stat st;
  if (lstat(kLogSocket, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  sockaddr_un address = logAddress();
  bool dead = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
              errno == ECONNREFUSED;
  close(probe);
  return dead;
}

// Owns the lock and the listening socket; removes /dev/log when done.
class LogListener {
 public:
  LogListener() {
    lock_ = open(kLockFile, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock_ < 0 || flock(lock_, LOCK_EX) != 0) {
      why_ = std::string("cannot lock ") + kLockFile;
      return;
    }
    if (isDeadSocket()) unlink(kLogSocket);
    if (access(kLogSocket, F_OK) == 0) {
      listenOverTheSystemLogger();
      return;
    }
    socket_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = logAddress();
    if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      why_ = std::string("cannot bind /dev/log: ") + std::strerror(errno);
      return;
    }
    bound_ = true;
    chmod(kLogSocket, 0666);
  }
  ~LogListener() {
    if (bound_) unlink(kLogSocket);
    if (socket_ >= 0) close(socket_);
    if (!ownSocketFolder_.empty()) {
      unlink((ownSocketFolder_ + "/log").c_str());
      rmdir(ownSocketFolder_.c_str());
    }
    if (lock_ >= 0) close(lock_);
  }
  LogListener(const LogListener&) = delete;
  LogListener& operator=(const LogListener&) = delete;

  bool ready() const { return bound_ || mounted_; }
  const std::string& why() const { return why_; }

  // Every datagram that has arrived so far.
  std::vector<std::string> received() {
    std::vector<std::string> out;
    char buffer[8192];
    while (true) {
      ssize_t n = recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0) break;
      out.emplace_back(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  // A socket of the test's own, bind-mounted over the system logger's in a
  // mount namespace that only this process and its children see.
  void listenOverTheSystemLogger() {
    char folder[] = "/tmp/viverezid-log-XXXXXX";
    if (!mkdtemp(folder)) {
      why_ = std::string("cannot make a folder for the test's log socket: ") + std::strerror(errno);
      return;
    }
    ownSocketFolder_ = folder;
    const std::string path = ownSocketFolder_ + "/log";
    socket_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      why_ = "cannot bind " + path + ": " + std::strerror(errno);
      return;
    }
    chmod(path.c_str(), 0666);
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(path.c_str(), kLogSocket, nullptr, MS_BIND, nullptr) != 0) {
      why_ = std::string("a system logger listens on /dev/log, and the test cannot put its own socket over it "
                         "in a mount namespace of its own (it needs root): ") +
             std::strerror(errno);
      return;
    }
    mounted_ = true;
  }

  int lock_ = -1;
  int socket_ = -1;
  bool bound_ = false;
  bool mounted_ = false;
  std::string ownSocketFolder_;
  std::string why_;
};

TEST(Syslog, CgiRunWritesItsEntriesWithTheIdent) {
  LogListener listener;
  ASSERT_TRUE(listener.ready()) << listener.why();

  testsupport::TestTree tree;
  testsupport::installTestTemplates(tree);
  tree.writeConfig("SessionLogLevel = \"INFO\"\n");
  testsupport::RunResult r = testsupport::cgiGet(tree, "");
  ASSERT_EQ(r.status, 0) << r.err;

  // Other tests may log at the same time: look at the entries of the
  // process that wrote the creation entry. With level INFO it wrote the
  // creation entry once for each database file, then the request's own
  // entries, and no debug entry.
  const std::string ident = "VIVEREZID-3.5.0-4[";
  const std::string creation = "]: INFO: Creating VQ Server Manager database file. main";
  std::map<std::string, std::vector<std::string>> byProcess;
  for (const std::string& d : listener.received()) {
    std::size_t at = d.find(ident);
    if (at == std::string::npos) continue;
    std::size_t end = d.find(']', at);
    byProcess[d.substr(at + ident.size(), end - at - ident.size())].push_back(d);
  }
  const std::vector<std::string>* ours = nullptr;
  for (const auto& [pid, entries] : byProcess)
    for (const std::string& d : entries)
      if (d.find(creation) != std::string::npos) ours = &entries;
  ASSERT_NE(ours, nullptr) << "no creation entry received";
  int creations = 0;
  for (const std::string& d : *ours) {
    EXPECT_EQ(d.substr(0, 4), "<14>") << d;  // facility user, priority info
    if (d.size() >= creation.size() && d.compare(d.size() - creation.size(), creation.size(), creation) == 0)
      ++creations;
    EXPECT_EQ(d.find("]: DEBUG: "), std::string::npos) << d;
  }
  EXPECT_EQ(creations, 2);
}

}  // namespace
