#include "pages/ReloadCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "link/UniqueFd.h"
#include "startup/VIVerezidLog.h"

namespace WebServerConf {
namespace {

constexpr auto kPatience = std::chrono::seconds(60);
constexpr const char* kDefaultPath = "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// One output of the command: the reading end of its pipe and what came.
struct Output {
  UniqueFd fd;
  std::string text;
  bool ended = false;

  // Appends what the pipe holds now, without waiting; notes its end.
  void readAvailable() {
    char buffer[4096];
    while (!ended) {
      ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        ended = !(n < 0 && errno == EAGAIN);
        return;
      }
    }
  }
};

// A pipe whose reading end is out.fd; returns the writing end.
UniqueFd makePipe(Output& out) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return UniqueFd();
  out.fd.reset(fds[0]);
  return UniqueFd(fds[1]);
}

// In the child: fd becomes target, blocking.
void becomes(int fd, int target) {
  ::dup2(fd, target);
  int flags = fcntl(target, F_GETFL);
  if (flags >= 0) fcntl(target, F_SETFL, flags & ~O_NONBLOCK);
}

}  // namespace

std::string runReloadCommand(const std::string& commandLine) {
  Output out, err;
  UniqueFd outWrite = makePipe(out), errWrite = makePipe(err);
  UniqueFd nothing(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!outWrite.valid() || !errWrite.valid() || !nothing.valid()) {
    VIVerezidLog::log("Cannot start the reload command: no pipe", "ERROR");
    return "";
  }

  // Everything the child needs is made before the fork.
  const char* path = std::getenv("PATH");
  const std::string pathEntry = path && *path ? std::string("PATH=") + path : kDefaultPath;
  char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(commandLine.c_str()),
                        nullptr};
  char* const envp[] = {const_cast<char*>(pathEntry.c_str()), nullptr};

  const pid_t pid = fork();
  if (pid == 0) {
    ::dup2(nothing.get(), 0);
    becomes(outWrite.get(), 1);
    becomes(errWrite.get(), 2);
    close_range(3, ~0U, 0);
    execve("/bin/sh", argv, envp);
    _exit(127);
  }
  outWrite.reset();
  errWrite.reset();
  nothing.reset();
  if (pid < 0) {
    VIVerezidLog::log("Cannot start the reload command: fork failed", "ERROR");
    return "";
  }

  bool reaped = false;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!(out.ended && err.ended && reaped)) {
    if (std::chrono::steady_clock::now() > deadline) {
      VIVerezidLog::log("The reload command did not end within a minute; not waiting any longer", "WARNING");
      break;
    }
    pollfd watch[2];
    nfds_t count = 0;
    for (Output* o : {&out, &err})
      if (!o->ended) watch[count++] = {o->fd.get(), POLLIN, 0};
    poll(watch, count, count ? 100 : 20);
    out.readAvailable();
    err.readAvailable();
    if (!reaped) {
      int status = 0;
      const pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid || (done < 0 && errno == ECHILD)) {
        reaped = true;
        // What the command wrote before it ended is in the pipes; what a
        // process it left behind writes later is not waited for.
        out.readAvailable();
        err.readAvailable();
        out.ended = err.ended = true;
      }
    }
  }
  if (!err.text.empty()) VIVerezidLog::log("The reload command's error output: " + err.text, "WARNING");
  return out.text;
}

}  // namespace WebServerConf
