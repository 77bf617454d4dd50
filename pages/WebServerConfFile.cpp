#include "pages/WebServerConfFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "link/UniqueFd.h"

namespace WebServerConf {
namespace {

Failure cantRead(const std::string& path, int error) {
  return Failure("Can't read '" + path + "': " + std::strerror(error));
}

Failure cantUpdate(const std::string& path, int error) {
  return Failure("Can't update '" + path + "': " + std::strerror(error) + "\n");
}

// Reads fd to its end; false with errno set on a failure.
bool readAll(int fd, std::string& text) {
  char buffer[8192];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return true;
    } else if (errno != EINTR) {
      return false;
    }
  }
}

bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0)
      done += static_cast<std::size_t>(n);
    else if (n < 0 && errno != EINTR)
      return false;
  }
  return true;
}

// The file that path names, links followed: a link stays a link, and its
// target is what gets replaced.
std::string resolvedPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) throw cantRead(path, errno);
  return resolved.get();
}

// Writes text into a new file beside target, with the mode, owner and
// group of old, and moves it over target; failures name path.
void replaceFile(const std::string& path, const std::string& target, const struct stat& old, const std::string& text) {
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string pattern = (folder.empty() ? std::string() : folder) + "/." + base + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');

  UniqueFd out(mkostemp(name.data(), O_CLOEXEC));
  if (!out.valid()) throw cantUpdate(path, errno);
  auto fail = [&](int error) {
    ::unlink(name.data());
    throw cantUpdate(path, error);
  };
  struct stat made {};
  if (fstat(out.get(), &made) != 0) fail(errno);
  if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) && fchown(out.get(), old.st_uid, old.st_gid) != 0)
    fail(errno);
  if (fchmod(out.get(), old.st_mode & 07777) != 0) fail(errno);
  if (!writeAll(out.get(), text) || fsync(out.get()) != 0) fail(errno);
  if (::close(out.release()) != 0) fail(errno);
  if (::rename(name.data(), target.c_str()) != 0) fail(errno);
}

}  // namespace

std::string readWhole(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string text;
  if (!fd.valid() || !readAll(fd.get(), text)) throw cantRead(path, errno);
  return text;
}

bool rewrite(const std::string& path, const std::function<std::optional<std::string>(const std::string&)>& edit,
             std::chrono::milliseconds lockWait) {
  const auto deadline = std::chrono::steady_clock::now() + lockWait;
  const std::string target = resolvedPath(path);
  // The lock is taken on the file itself. A writer that waited for it may
  // find the file replaced meanwhile: it then locks the new one.
  for (int attempt = 0;; ++attempt) {
    UniqueFd fd(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) throw cantRead(path, errno);
    while (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) throw cantUpdate(path, errno);
      if (std::chrono::steady_clock::now() >= deadline) throw cantUpdate(path, EWOULDBLOCK);
      ::usleep(10000);
    }
    struct stat held {}, now {};
    if (fstat(fd.get(), &held) != 0) throw cantRead(path, errno);
    if (::stat(target.c_str(), &now) != 0 || now.st_ino != held.st_ino || now.st_dev != held.st_dev) {
      if (attempt < 100) continue;
      throw cantUpdate(path, EAGAIN);
    }
    std::string text;
    if (!readAll(fd.get(), text)) throw cantRead(path, errno);
    std::optional<std::string> edited = edit(text);
    if (!edited) return false;
    // The file's own permission decides, as it would for a write in place.
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) throw cantUpdate(path, errno);
    replaceFile(path, target, held, *edited);
    return true;
  }
}

}  // namespace WebServerConf
