#include "pages/IncludedCopyReload.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#include "link/UniqueFd.h"
#include "pages/IncludedCopyCheck.h"
#include "startup/ProductRoot.h"

namespace WebServerConf {
namespace {

// How long a reload waits for another one to finish.
constexpr auto kLockWait = std::chrono::seconds(30);

// A failure of the reload: its reason for standard error.
struct Refusal {
  std::string reason;
};

Refusal refusal(const std::string& what, int error) { return Refusal{what + ": " + std::strerror(error)}; }

// True when st belongs to the running user and no one else may write it.
bool isOwnAlone(const struct stat& st) { return st.st_uid == geteuid() && (st.st_mode & 022) == 0; }

// The whole of the regular file open at fd, whose status is st; refuses
// anything but a regular file of at most kMaxWebServerFileBytes.
std::string readRegular(int fd, const struct stat& st, const std::string& path) {
  if (!S_ISREG(st.st_mode)) throw Refusal{path + " is not a regular file"};
  std::string text;
  char buffer[8192];
  while (text.size() <= kMaxWebServerFileBytes) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return text;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw refusal("cannot read " + path, errno);
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  throw Refusal{path + " is larger than " + std::to_string(kMaxWebServerFileBytes) + " bytes"};
}

// The file the console wrote, read once. The name must not be a link, and
// what was opened must be what was looked at: no device or pipe is ever
// opened for reading.
std::string readWritten(const std::string& path) {
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0) throw refusal("cannot read " + path, errno);
  if (!S_ISREG(named.st_mode)) throw Refusal{path + " is not a regular file"};
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) throw refusal("cannot read " + path, errno);
  struct stat opened {};
  if (fstat(fd.get(), &opened) != 0) throw refusal("cannot read " + path, errno);
  if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
    throw Refusal{path + " was replaced while it was read"};
  return readRegular(fd.get(), opened, path);
}

}  // namespace

bool configurationIsOwn(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    std::fprintf(stderr, "viverezid-reload: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  if (S_ISREG(st.st_mode) && isOwnAlone(st)) return true;
  std::fprintf(stderr, "viverezid-reload: %s is not a regular file that only the user who reloads may write\n",
               path.c_str());
  return false;
}

namespace {

// The included copy's folder, held open and locked against other reloads.
class CopyFolder {
 public:
  explicit CopyFolder(const std::string& copyPath) {
    const std::size_t slash = copyPath.rfind('/');
    folder_ = slash == std::string::npos ? "." : slash == 0 ? "/" : copyPath.substr(0, slash);
    name_ = slash == std::string::npos ? copyPath : copyPath.substr(slash + 1);
    path_ = copyPath;
    fd_.reset(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd_.valid()) throw refusal("cannot open " + folder_, errno);
    struct stat st {};
    if (fstat(fd_.get(), &st) != 0) throw refusal("cannot open " + folder_, errno);
    if (!isOwnAlone(st)) throw Refusal{folder_ + " may be written by others than the user who reloads"};
    lock();
  }

  // The copy as it is now.
  std::string read() const {
    UniqueFd fd(::openat(fd_.get(), name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) throw refusal("cannot read " + path_, errno);
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) throw refusal("cannot read " + path_, errno);
    if (!isOwnAlone(st)) throw Refusal{path_ + " may be written by others than the user who reloads"};
    return readRegular(fd.get(), st, path_);
  }

  // Puts text in the copy's place: a new file beside it, synced and
  // renamed over it. The copy is as it was when this fails.
  void write(const std::string& text) const {
    const std::string temporary = "." + name_ + ".new";
    ::unlinkat(fd_.get(), temporary.c_str(), 0);
    UniqueFd out(::openat(fd_.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!out.valid()) throw refusal("cannot write beside " + path_, errno);
    auto fail = [&](const std::string& what) {
      const int error = errno;
      ::unlinkat(fd_.get(), temporary.c_str(), 0);
      throw refusal(what, error);
    };
    if (fchmod(out.get(), 0644) != 0) fail("cannot write beside " + path_);
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(out.get(), text.data() + done, text.size() - done);
      if (n > 0)
        done += static_cast<std::size_t>(n);
      else if (n < 0 && errno != EINTR)
        fail("cannot write beside " + path_);
    }
    if (fsync(out.get()) != 0) fail("cannot write beside " + path_);
    if (::close(out.release()) != 0) fail("cannot write beside " + path_);
    if (::renameat(fd_.get(), temporary.c_str(), fd_.get(), name_.c_str()) != 0) fail("cannot replace " + path_);
    fsync(fd_.get());
  }

 private:
  void lock() {
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    while (flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) throw refusal("cannot lock " + folder_, errno);
      if (std::chrono::steady_clock::now() >= deadline) throw Refusal{"another reload did not end in time"};
      ::usleep(20000);
    }
  }

  std::string folder_, name_, path_;
  UniqueFd fd_;
};

// Runs command with nothing of the caller but its standard error (its
// standard output goes there too); true when it ends with status 0.
bool runs(const std::vector<std::string>& command) {
  if (command.empty()) return false;
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  char path[] = "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
  char language[] = "LANG=C";
  char* envp[] = {path, language, nullptr};
  UniqueFd nothing(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!nothing.valid()) return false;

  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    ::dup2(nothing.get(), 0);
    ::dup2(2, 1);
    close_range(3, ~0U, 0);
    execve(argv[0], argv.data(), envp);
    _exit(127);
  }
  nothing.reset();
  if (pid < 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::string includedCopyPath() { return productRoot() + "/share/apache2/manager.conf"; }

std::vector<std::string> gracefulCommand() {
  if (std::optional<std::string> given = testBuildSetting("VIVEREZID_TEST_APACHECTL")) return {*given, "graceful"};
  for (const char* program : {"/usr/sbin/apache2ctl", "/usr/sbin/apachectl"})
    if (::access(program, X_OK) == 0) return {program, "graceful"};
  return {"/usr/sbin/apache2ctl", "graceful"};
}

bool reloadIncludedCopy(const std::string& writtenPath, const std::string& copyPath,
                        const std::vector<std::string>& graceful) {
  try {
    const CopyFolder folder(copyPath);
    const std::string before = folder.read();
    const std::string written = readWritten(writtenPath);
    if (std::string why = whyNotIncludable(written, before); !why.empty()) throw Refusal{writtenPath + ": " + why};
    const bool changed = written != before;
    if (changed) folder.write(written);
    if (runs(graceful)) return true;
    std::string reason = "the web server's reload failed";
    if (changed) {
      try {
        folder.write(before);
        reason += "; the included copy is as it was";
      } catch (const Refusal& again) {
        reason += "; the included copy could not be put back: " + again.reason;
      }
    }
    throw Refusal{reason};
  } catch (const Refusal& failure) {
    std::fprintf(stderr, "viverezid-reload: %s\n", failure.reason.c_str());
    return false;
  }
}

}  // namespace WebServerConf
