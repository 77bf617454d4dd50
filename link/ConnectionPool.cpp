#include "link/ConnectionPool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <regex>

#include "link/LinkTimings.h"
#include "link/PoolPipes.h"
#include "link/RequestHooks.h"
#include "link/StaleAnswerFilter.h"
#include "link/UniqueFd.h"
#include "link/VQOpen3.h"
#include "startup/Exception/Exceptions.h"
#include "startup/VIVerezidLog.h"

namespace ConnectionPool {
namespace {

// Shared with the signal handlers.
volatile sig_atomic_t alarmFired = 0;
int wakeWriteEnd = -1;
constexpr int kPipeCount = 3;
char pipePath[kPipeCount][64];
volatile sig_atomic_t pipeMade[kPipeCount];

void onChildEnded(int) {
  int saved = errno;
  char byte = 'c';
  ssize_t ignored = write(wakeWriteEnd, &byte, 1);
  (void)ignored;
  errno = saved;
}
void onAlarm(int) { alarmFired = 1; }
void onHarmlessSignal(int) {}
void onTerminate(int) {
  for (int i = 0; i < kPipeCount; ++i)
    if (pipeMade[i]) unlink(pipePath[i]);
  _exit(1);
}

void install(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a signal interrupts the wait it arrives in
  sigaction(sig, &action, nullptr);
}

void log(const std::string& text, const char* level) { VIVerezidLog::log(text, level, "VQCommander"); }

enum class Outcome { Attached, TimedOut, Finished, OpenFailed, ClientGone, Failed };

const char* const kSuffix[kPipeCount] = {".out", ".err", ".in"};

class Pool {
 public:
  explicit Pool(const PoolSettings& settings)
      : settings_(settings), id_(std::to_string(getpid())) {}

  [[noreturn]] void run() {
    RequestHooks::releaseInForkedPool();
    detachFromRequest();
    setUpSignals();
    makePipes();
    while (true) {
      sleepOneSecond();
      waitForChild();
      if (finished_) ending(0);
      Outcome outcome = openClient();
      if (outcome == Outcome::TimedOut) {
        if (settings_.onClientWaitTimeout) settings_.onClientWaitTimeout();
        if (!clientEverAttached_) {
          log("Connection id: " + id_ + ": no client attached in time", "INFO");
          ending(0);
        }
        continue;
      }
      if (outcome == Outcome::Finished) ending(0);
      if (outcome == Outcome::OpenFailed) {
        if (finished_) ending(0);
        ending(1);
      }
      log("(server connection pool): one server is now connected to connection id: " + id_, "DEBUG");
      answers_.clientAttached(!clientEverAttached_);
      if (answers_.dropping())
        log("Connection id: " + id_ + ": the rest of an earlier client's answer is not passed on", "INFO");
      clientEverAttached_ = true;
      outcome = deliverPending();
      if (outcome == Outcome::Attached && ruduzPid_ < 0) startSshClient();
      if (outcome == Outcome::Attached) outcome = relay();
      if (outcome == Outcome::Finished) ending(0);
      if (outcome == Outcome::Failed) ending(1, false);
      closeClient();
    }
  }

 private:
  // Standard input, output and error become /dev/null (so that nothing
  // written there reaches a pool pipe that happens to get their numbers),
  // and every other descriptor of the request is closed: its pipes to the
  // web server, its database files and its browser-session lock.
  void detachFromRequest() {
    int null = open("/dev/null", O_RDWR);
    if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) {
      log(std::string("Cannot close STDOUT: ") + std::strerror(errno), "ERROR");
      _exit(1);
    }
    close_range(3, ~0U, 0);
  }

  void setUpSignals() {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
      log(std::string("Cannot make the pool's wake-up pipe: ") + std::strerror(errno), "ERROR");
      _exit(1);
    }
    wakeRead_.reset(fds[0]);
    wakeWrite_.reset(fds[1]);
    wakeWriteEnd = fds[1];
    finished_ = false;
    for (int i = 0; i < kPipeCount; ++i) {
      std::snprintf(pipePath[i], sizeof pipePath[i], "%s",
                    PoolPipes::path(id_, kSuffix[i]).c_str());
      pipeMade[i] = 0;
    }
    install(SIGTERM, onTerminate);
    install(SIGCHLD, onChildEnded);
    install(SIGHUP, onHarmlessSignal);
    install(SIGINT, onHarmlessSignal);
    install(SIGPIPE, onHarmlessSignal);
    install(SIGALRM, onAlarm);
  }

  void makePipes() {
    umask(077);
    for (int i = 0; i < kPipeCount; ++i) {
      if (mkfifo(pipePath[i], PoolPipes::kMode) != 0) {
        log("connectionStart(): cannot make mkfifo " + std::string(pipePath[i]) + ": " +
                std::strerror(errno),
            "ERROR");
        removeOwnPipes();
        _exit(1);
      }
      pipeMade[i] = 1;
    }
  }

  // Removes the pipes this pool made; returns the paths that failed with
  // their error texts.
  std::vector<std::pair<std::string, std::string>> removeOwnPipes() {
    std::vector<std::pair<std::string, std::string>> failed;
    for (int i = 0; i < kPipeCount; ++i) {
      if (!pipeMade[i]) continue;
      if (unlink(pipePath[i]) != 0 && errno != ENOENT)
        failed.emplace_back(pipePath[i], std::strerror(errno));
      pipeMade[i] = 0;
    }
    return failed;
  }

  [[noreturn]] void ending(int status, bool normal = true) {
    if (normal) log("Connection id: " + id_ + " finished (disconnected from server)", "INFO");
    for (const auto& [path, error] : removeOwnPipes()) {
      log("connectionStart: cannot unlink fifo '" + path + "'", "WARNING");
      if (exportedOut_.valid())
        writeAll(exportedOut_.get(), "VQ> 5000 ERROR: cannot unlink fifo '" + path + "': " + error);
      status = 1;
    }
    _exit(status);
  }

  void sleepOneSecond() {
    timespec left{1, 0};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }

  void drainWake() {
    char bytes[64];
    while (read(wakeRead_.get(), bytes, sizeof bytes) > 0) {
    }
  }

  void waitForChild() {
    drainWake();
    int status;
    pid_t ended;
    while ((ended = waitpid(-1, &status, WNOHANG)) > 0) {
      if (ended == ruduzPid_) {
        log("Process RUDUZ with pid:" + std::to_string(ended) +
                " has exited. Finishing connection... ",
            "WARNING");
        finished_ = true;
      }
    }
  }

  void setTimer(std::chrono::milliseconds first) {
    itimerval timer{};
    if (first.count() > 0) {
      timer.it_value.tv_sec = first.count() / 1000;
      timer.it_value.tv_usec = (first.count() % 1000) * 1000;
      timer.it_interval.tv_sec = 1;  // keeps waking a wait that began just too late
    }
    setitimer(ITIMER_REAL, &timer, nullptr);
  }

  Outcome openClient() {
    static const char* const kLog[kPipeCount] = {
        "Cannot sysopen fifo *FD_EXPORTED_OUT '", "Cannot sysopen fifo *FD_EXPORTED_ERR '",
        "Cannot sysopen fifo *FD_IMPORTED_IN '"};
    static const char* const kMode[kPipeCount] = {"' for write: ", "' for write: ", "' for read: "};
    const int flags[kPipeCount] = {O_WRONLY | O_APPEND, O_WRONLY | O_APPEND, O_RDONLY};
    UniqueFd opened[kPipeCount];
    alarmFired = 0;
    setTimer(LinkTimings::clientWait());
    for (int i = 0; i < kPipeCount; ++i) {
      while (!opened[i].valid()) {
        if (alarmFired) {
          setTimer(std::chrono::milliseconds(0));
          return Outcome::TimedOut;
        }
        opened[i].reset(open(pipePath[i], flags[i] | O_NOFOLLOW | O_CLOEXEC));
        if (opened[i].valid()) break;
        if (errno != EINTR) {
          int error = errno;
          setTimer(std::chrono::milliseconds(0));
          log(kLog[i] + std::string(pipePath[i]) + kMode[i] + std::strerror(error), "ERROR");
          return Outcome::OpenFailed;
        }
        waitForChild();
        if (finished_) {
          setTimer(std::chrono::milliseconds(0));
          return Outcome::Finished;
        }
      }
    }
    setTimer(std::chrono::milliseconds(0));
    exportedOut_ = std::move(opened[0]);
    exportedErr_ = std::move(opened[1]);
    importedIn_ = std::move(opened[2]);
    return Outcome::Attached;
  }

  void closeClient() {
    exportedOut_.reset();
    exportedErr_.reset();
    importedIn_.reset();
    inBuffer_.clear();
  }

  // Writes all of bytes; 0 on success, else the errno of the failure.
  static int writeAll(int fd, const std::string& bytes, std::size_t* written = nullptr) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (written) *written = done;
        return errno;
      }
      done += static_cast<std::size_t>(n);
    }
    if (written) *written = done;
    return 0;
  }

  // Passes bytes of the ssh client to the attached request. A request that
  // has gone keeps the unsent rest for the next one.
  Outcome toClient(const UniqueFd& fd, const std::string& bytes, std::string& pending,
                   const char* failureText) {
    std::size_t written = 0;
    int error = writeAll(fd.get(), bytes, &written);
    if (error == 0) return Outcome::Attached;
    if (error == EPIPE) {
      pending = bytes.substr(written);
      log("client disconnected from connection id: " + id_, "DEBUG");
      return Outcome::ClientGone;
    }
    log(failureText + std::string(std::strerror(error)), "ERROR");
    return Outcome::Failed;
  }

  // Passes on what the ssh client wrote to standard error for a client that
  // had gone. Its standard output then belonged to that client's lines: it
  // is dropped (StaleAnswerFilter.h).
  Outcome deliverPending() {
    std::string err = std::move(pendingErr_);
    pendingErr_.clear();
    pendingOut_.clear();
    if (err.empty()) return Outcome::Attached;
    return toClient(exportedErr_, err, pendingErr_,
                    "Server connection pool: Cannot write bytes to stderr of connected process: syswrite failed: ");
  }

  void startSshClient() {
    const char* old = std::getenv("LD_LIBRARY_PATH");
    std::string current = old ? old : "";
    bool present;
    try {
      present = std::regex_search(current, std::regex(settings_.libraryPath));
    } catch (const std::regex_error&) {
      present = current.find(settings_.libraryPath) != std::string::npos;
    }
    if (!present) {
      current += ":" + settings_.libraryPath;
      setenv("LD_LIBRARY_PATH", current.c_str(), 1);
      log("connectionStart(): library path set to: " + current, "DEBUG");
    }
    log("Starting new vqssh connection to '" + settings_.host + ":" + settings_.port + "'", "INFO");
    try {
      ruduzPid_ = VQOpen3::open3(cmdIn_, cmdOut_, cmdErr_, settings_.argv);
    } catch (const Exception::Common& failure) {
      reportStartFailure(failure.text());
    }
    log("Pid of process vqssh is: " + std::to_string(ruduzPid_), "DEBUG");
  }

  [[noreturn]] void reportStartFailure(const std::string& text) {
    const std::string prefix = "open3: ";
    const std::string& program = settings_.argv.front();
    if (text.rfind(prefix, 0) == 0) {
      std::string lines = "VQ> 5000 ERROR: " + text.substr(prefix.size()) + "\n";
      struct stat st;
      if (!program.empty() && program[0] == '/' && stat(program.c_str(), &st) != 0) {
        lines += "VQ> 5000 ERROR: command '" + program + "' not found";
        if (program.size() >= 5 && program.compare(program.size() - 5, 5, "ruduz") == 0)
          lines += "VQ> 5000 WARNING: check VQ Client installation";
      }
      writeAll(exportedOut_.get(), lines);
    } else {
      writeAll(exportedOut_.get(), "VQ> 5000 ERROR: " + text);
    }
    log(text, "ERROR");
    ending(1);
  }

  Outcome relay() {
    while (true) {
      pollfd fds[4];
      int count = 0;
      fds[count++] = {wakeRead_.get(), POLLIN, 0};
      for (int fd : {cmdErr_.get(), cmdOut_.get(), importedIn_.get()})
        if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
      // Once the ssh client has ended, relay what it left, then end.
      int ready = poll(fds, static_cast<nfds_t>(count), finished_ ? 1000 : -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        log(std::string("Server connection pool: wait failed: ") + std::strerror(errno), "ERROR");
        return Outcome::Failed;
      }
      if (ready == 0) return Outcome::Finished;
      if (fds[0].revents) waitForChild();
      std::vector<int> readable;
      for (int i = 1; i < count; ++i)
        if (fds[i].revents) readable.push_back(fds[i].fd);
      std::sort(readable.begin(), readable.end());
      for (int fd : readable) {
        Outcome outcome = Outcome::Attached;
        if (fd == cmdErr_.get())
          outcome = fromSshClient(cmdErr_, exportedErr_, pendingErr_, nullptr,
                                  "Cannot read bytes from vqssh stderr pipe: sysread failed: ",
                                  "Server connection pool: Cannot write bytes to stderr of connected process: syswrite failed: ");
        else if (fd == cmdOut_.get())
          outcome = fromSshClient(cmdOut_, exportedOut_, pendingOut_, &answers_,
                                  "Server connection pool: Cannot read bytes from vqssh stdout pipe: sysread failed: ",
                                  "Cannot send bytes to stdout of connected process: syswrite failed: ");
        else if (fd == importedIn_.get())
          outcome = fromClient();
        if (outcome != Outcome::Attached) return outcome;
      }
      if (finished_ && !cmdOut_.valid() && !cmdErr_.valid()) return Outcome::Finished;
    }
  }

  // Relays one read of the ssh client's output; the server's answers pass
  // through filter (standard output), its diagnostics do not (standard error).
  Outcome fromSshClient(UniqueFd& source, const UniqueFd& target, std::string& pending,
                        StaleAnswerFilter* filter, const char* readFailure, const char* writeFailure) {
    char buffer[4096];
    ssize_t n = read(source.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) return Outcome::Attached;
      log(readFailure + std::string(std::strerror(errno)), "ERROR");
      return Outcome::Failed;
    }
    if (n == 0) {
      source.reset();
      return Outcome::Attached;
    }
    std::string bytes(buffer, static_cast<std::size_t>(n));
    if (filter) bytes = filter->pass(bytes);
    if (bytes.empty()) return Outcome::Attached;
    return toClient(target, bytes, pending, writeFailure);
  }

  // Every whole line that begins with the pool's cookie goes on to the ssh
  // client without it; every other line is dropped.
  Outcome fromClient() {
    char buffer[4096];
    ssize_t n = read(importedIn_.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) return Outcome::Attached;
      log("Cannot read bytes from connected process stdin pipe: sysread failed: " +
              std::string(std::strerror(errno)),
          "ERROR");
      return Outcome::Failed;
    }
    if (n == 0) {
      log("client disconnected from connection id: " + id_, "DEBUG");
      return Outcome::ClientGone;
    }
    inBuffer_.append(buffer, static_cast<std::size_t>(n));
    std::string forward;
    std::size_t end;
    while ((end = inBuffer_.find('\n')) != std::string::npos) {
      std::string line = inBuffer_.substr(0, end + 1);
      inBuffer_.erase(0, end + 1);
      if (line.size() > PoolPipes::kCookieLength &&
          line.compare(0, PoolPipes::kCookieLength, settings_.cookie) == 0)
        forward += line.substr(PoolPipes::kCookieLength);
      else
        log("Received data no from VQ Server Manager process", "TRYING");
    }
    if (inBuffer_.size() >= PoolPipes::kMaxFramedLine) {
      log("Received data no from VQ Server Manager process", "TRYING");
      inBuffer_.clear();
    }
    if (forward.empty() || !cmdIn_.valid()) return Outcome::Attached;
    log("connectionStart(): (server connection pool): sending data to vqssh stdin", "TRYING");
    if (int error = writeAll(cmdIn_.get(), forward)) {
      log("Cannot write bytes to stdin of vqssh process: syswrite failed: " +
              std::string(std::strerror(error)),
          "ERROR");
      return Outcome::Failed;
    }
    answers_.lineSent();
    return Outcome::Attached;
  }

  const PoolSettings& settings_;
  const std::string id_;
  UniqueFd wakeRead_, wakeWrite_;
  UniqueFd exportedOut_, exportedErr_, importedIn_;
  UniqueFd cmdIn_, cmdOut_, cmdErr_;
  pid_t ruduzPid_ = -1;
  bool finished_ = false;
  bool clientEverAttached_ = false;
  std::string inBuffer_, pendingOut_, pendingErr_;
  StaleAnswerFilter answers_;
};

}  // namespace

void run(const PoolSettings& settings) {
  try {
    Pool(settings).run();
  } catch (...) {
    for (int i = 0; i < kPipeCount; ++i)
      if (pipeMade[i]) unlink(pipePath[i]);
    _exit(1);
  }
}

}  // namespace ConnectionPool
