/*
 * Starts a program as a child process wired to three fresh pipes. open3 makes those pipes plus a
 * fourth report pipe, all close-on-exec, and blocks every signal across fork. The child resets
 * handlers, restores the mask, moves its pipe ends onto descriptors 0 to 2, closes every other
 * descriptor but the report pipe, and execs. The parent closes the child's ends and reads the
 * report pipe: end of file means the exec succeeded, because the close-on-exec write end vanished.
 * A full int is the child's errno, after which the child is reaped and the failure thrown.
 */
#include "link/VQOpen3.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "startup/Exception/Exceptions.h"

namespace VQOpen3 {
namespace {

// Example: {"ssh", "-p", "22"} with " " gives "ssh -p 22"; no separator goes before the first
// part.
std::string joined(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? separator : "") + parts[i];
  return text;
}

struct PipePair {
  UniqueFd read, write;
};

PipePair makePipe(const char* readName, const char* writeName) {
  int fds[2];
  // With O_CLOEXEC every end closes at exec, so no pipe end leaks into the started program unless
  // it was placed on 0 to 2.
  if (pipe2(fds, O_CLOEXEC) != 0)
    throw Exception::Plain(std::string("open3: pipe(") + readName + ", " + writeName +
                           ") failed: " + std::strerror(errno));
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// In the child: puts fd on target without the close-on-exec flag.
bool placeAt(int fd, int target) {
  // dup2 of a descriptor onto itself keeps its close-on-exec flag, so that case clears the flag
  // with fcntl; a dup2 onto another number makes a copy without it.
  if (fd == target) return fcntl(fd, F_SETFD, 0) == 0;
  return dup2(fd, target) == target;
}

[[noreturn]] void runChild(const PipePair& in, const PipePair& out, const PipePair& err,
                           int report, char* const* args, const sigset_t& oldMask) {
  // Handlers inherited from the caller go back to default before exec; SIGKILL and SIGSTOP cannot
  // be changed.
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
  }
  // The mask from before open3 blocked everything comes back, since exec keeps the signal mask.
  sigprocmask(SIG_SETMASK, &oldMask, nullptr);
  // Lift the child's ends above 2 first, so that placing one cannot
  // overwrite another.
  int stdinEnd = fcntl(in.read.get(), F_DUPFD_CLOEXEC, 3);
  int stdoutEnd = fcntl(out.write.get(), F_DUPFD_CLOEXEC, 3);
  int stderrEnd = fcntl(err.write.get(), F_DUPFD_CLOEXEC, 3);
  int failure = 0;
  if (stdinEnd < 0 || stdoutEnd < 0 || stderrEnd < 0 || !placeAt(stdinEnd, 0) ||
      !placeAt(stdoutEnd, 1) || !placeAt(stderrEnd, 2)) {
    failure = errno;
  } else {
    // Everything else the caller had open stays behind; the report pipe
    // closes by itself at a successful exec.
    close_range(3, report > 3 ? report - 1 : 2, 0);
    // Descriptors from 3 up to just below report and everything above it are closed, keeping
    // report open for the error write; when report is 3 the first range is empty. ~0U reaches the
    // highest descriptor.
    close_range(report + 1, ~0U, 0);
    execvp(args[0], args);
    failure = errno;
  }
  // The errno goes to the parent as a raw int; the write's result is dropped because the child
  // exits either way.
  ssize_t ignored = write(report, &failure, sizeof failure);
  (void)ignored;
  // _exit skips atexit handlers and the stdio buffers copied from the parent.
  _exit(127);
}

}  // namespace

pid_t open3(UniqueFd& in, UniqueFd& out, UniqueFd& err, const std::vector<std::string>& argv) {
  if (argv.empty()) throw Exception::Plain("open3(in, out, err): not enough arguments");
  PipePair childIn = makePipe("CHLD_IN_R", "CHLD_IN_W");
  PipePair childOut = makePipe("CHLD_OUT_R", "CHLD_OUT_W");
  PipePair childErr = makePipe("CHLD_ERR_R", "CHLD_ERR_W");
  PipePair report = makePipe("REPORT_R", "REPORT_W");

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // No handler of the caller may run in the child before it has reset them.
  sigset_t all, oldMask;
  sigfillset(&all);
  // All signals stay blocked across fork; the parent restores its old mask right after.
  sigprocmask(SIG_BLOCK, &all, &oldMask);
  pid_t pid = fork();
  if (pid == 0) runChild(childIn, childOut, childErr, report.write.get(), args.data(), oldMask);
  // Saved before sigprocmask can overwrite errno.
  int forkError = errno;
  sigprocmask(SIG_SETMASK, &oldMask, nullptr);
  if (pid < 0) throw Exception::Plain(std::string("open3: fork failed: ") + std::strerror(forkError));

  // The parent must drop its copy of the report write end, or the read below would never see end
  // of file. Dropping the child's pipe ends lets each side see end of file once the other closes.
  report.write.reset();
  childIn.read.reset();
  childOut.write.reset();
  childErr.write.reset();

  int childError = 0;
  ssize_t got;
  // Retried on EINTR. 0 bytes means a successful exec; sizeof(int) bytes is the child's errno.
  do {
    got = read(report.read.get(), &childError, sizeof childError);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof childError)) {
    // Reaps the failed child so no zombie remains.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    throw Exception::Plain("open3: exec of " + joined(argv, " ") +
                           " failed: " + std::strerror(childError));
  }
  in = std::move(childIn.write);
  out = std::move(childOut.read);
  err = std::move(childErr.read);
  return pid;
}

}  // namespace VQOpen3
