#include "link/ConnectionPool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>

#include "link/LinkTimings.h"
#include "link/PoolPipes.h"
#include "link/PoolStartup.h"
#include "link/PoolToken.h"
#include "link/RequestHooks.h"
#include "link/ServerState.h"
#include "link/UniqueFd.h"
#include "link/VQOpen3.h"
#include "startup/Exception/Exceptions.h"
#include "startup/VIVerezidLog.h"

namespace ConnectionPool {
namespace {

using Clock = std::chrono::steady_clock;
using Phase = ServerState::Phase;

// Shared with the signal handlers: the wake-up pipe, and whether SIGTERM
// came. The files are shared with the last way out of run().
int wakeWriteEnd = -1;
volatile sig_atomic_t terminateAsked = 0;
constexpr int kFileCount = 4;
const char* const kSuffix[kFileCount] = {".out", ".err", ".in", ".token"};
char filePath[kFileCount][64];
volatile sig_atomic_t fileMade[kFileCount];

void wake() {
  const int saved = errno;
  const char byte = 'c';
  ssize_t ignored = write(wakeWriteEnd, &byte, 1);
  (void)ignored;
  errno = saved;
}
void onChildEnded(int) { wake(); }
void onHarmlessSignal(int) {}
// The pool ends its connection as on its own decision (its loop sees the
// flag); a handler could not end the ssh client safely.
void onTerminate(int) {
  terminateAsked = 1;
  wake();
}

void install(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, nullptr);
}

void log(const std::string& text, const char* level) { VIVerezidLog::log(text, level, "VQCommander"); }

// Output waiting for a client beyond this stops the reading of the ssh
// client's output until the client has read some.
constexpr std::size_t kMostPending = 64 * 1024;

// One line a client wrote, waiting until the server may be sent it.
struct ClientLine {
  int client;
  bool refused;  // not framed with the pool's cookie
  std::string text;
};

class Pool {
 public:
  explicit Pool(const PoolSettings& settings)
      : settings_(settings),
        id_(std::to_string(getpid())),
        token_(settings.token.empty() ? PoolPipes::newToken() : settings.token),
        replyDeadline_(LinkTimings::replyDeadline()),
        clientWait_(LinkTimings::clientWait()),
        idleLimit_(LinkTimings::idleLimit()) {}

  [[noreturn]] void run() {
    RequestHooks::releaseInForkedPool();
    UniqueFd ready(PoolStartup::detachFromRequest(settings_.readyFd));
    PoolStartup::cleanEnvironment(settings_.libraryPath);
    setUpSignals();
    makeFiles();
    if (ready.valid()) {
      const char byte = 'r';
      ssize_t ignored = write(ready.get(), &byte, 1);
      (void)ignored;
      ready.reset();
    }
    idleSince_ = Clock::now();
    nextHook_ = idleSince_ + clientWait_;
    try {
      while (true) serve();
    } catch (...) {
      failed();
    }
  }

 private:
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
    for (int i = 0; i < kFileCount; ++i) {
      std::snprintf(filePath[i], sizeof filePath[i], "%s", PoolPipes::path(id_, kSuffix[i]).c_str());
      fileMade[i] = 0;
    }
    install(SIGTERM, onTerminate);
    install(SIGCHLD, onChildEnded);
    install(SIGHUP, onHarmlessSignal);
    install(SIGINT, onHarmlessSignal);
    install(SIGPIPE, onHarmlessSignal);
  }

  // The token file first: with its lock held, no request takes what this
  // pool makes for the leftovers of an ended pool of the same pid.
  void makeFiles() {
    std::string why;
    tokenFile_ = PoolToken::take(id_, token_, why);
    if (!tokenFile_.valid()) {
      log("connectionStart(): cannot take the token file " + std::string(filePath[3]) + ": " + why, "ERROR");
      _exit(1);
    }
    fileMade[3] = 1;
    umask(077);
    if (!PoolToken::removeOwnPipes(id_, why)) {
      log("connectionStart(): cannot make mkfifo " + why, "ERROR");
      ending(1, false);
    }
    for (int i = 0; i < 3; ++i) {
      if (mkfifo(filePath[i], PoolPipes::kMode) != 0) {
        log("connectionStart(): cannot make mkfifo " + std::string(filePath[i]) + ": " + std::strerror(errno),
            "ERROR");
        ending(1, false);
      }
      fileMade[i] = 1;
    }
    // The pool's ends stay open for its whole life, so that a request's
    // open never waits for them; the pool reads what its own ".out" and
    // ".err" still hold for a client that has gone.
    out_.reset(open(filePath[0], O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
    err_.reset(open(filePath[1], O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
    in_.reset(open(filePath[2], O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
    for (int i = 0; i < 3; ++i) {
      const UniqueFd& fd = i == 0 ? out_ : i == 1 ? err_ : in_;
      if (!fd.valid()) {
        log("Cannot sysopen fifo '" + std::string(filePath[i]) + "': " + std::strerror(errno), "ERROR");
        ending(1, false);
      }
    }
  }

  void removeFiles() {
    for (int i = 0; i < kFileCount; ++i) {
      if (!fileMade[i]) continue;
      if (unlink(filePath[i]) != 0 && errno != ENOENT)
        log("connectionStart: cannot unlink fifo '" + std::string(filePath[i]) + "'", "WARNING");
      fileMade[i] = 0;
    }
  }

  [[noreturn]] void ending(int status, bool normal = true) {
    if (normal) log("Connection id: " + id_ + " finished (disconnected from server)", "INFO");
    leave(false, status);
  }

  // A failure nothing else handled (an exception out of the loop): the
  // connection ends as on the pool's own decision, and should that fail
  // too, the files go and the ssh client is killed with the bare calls.
  [[noreturn]] void failed() noexcept {
    try {
      log("Connection id: " + id_ + ": a failure inside the connection pool", "ERROR");
      endConnection("the pool failed", false, 1);
    } catch (...) {
    }
    for (int i = 0; i < kFileCount; ++i)
      if (fileMade[i]) unlink(filePath[i]);
    if (ssh_ > 0 && !sshEnded_) {
      kill(ssh_, SIGKILL);
      while (waitpid(ssh_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    _exit(1);
  }

  // --- the client side -----------------------------------------------

  bool clientPresent(int client) const { return client != 0 && client == client_ && present_; }

  void readClient() {
    char buffer[4096];
    while (true) {
      const ssize_t n = read(in_.get(), buffer, sizeof buffer);
      if (n > 0) {
        inBuffer_.append(buffer, static_cast<std::size_t>(n));
        takeClientLines();
        continue;
      }
      if (n == 0) {
        // No writer is left: the client has gone. A fresh read end opened
        // before the old one closes keeps the pipe from ever having no
        // reader, and reports an end again only after the next writer.
        if (present_) {
          log("client disconnected from connection id: " + id_, "DEBUG");
          clientLeft();
        }
        UniqueFd fresh(open(filePath[2], O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
        if (!fresh.valid()) {
          log("Cannot sysopen fifo *FD_IMPORTED_IN '" + std::string(filePath[2]) + "' for read: " +
                  std::strerror(errno),
              "ERROR");
          endConnection("its input pipe cannot be opened again", false);
        }
        in_ = std::move(fresh);
        inBuffer_.clear();
        break;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN) break;
      log("Cannot read bytes from connected process stdin pipe: sysread failed: " +
              std::string(std::strerror(errno)),
          "ERROR");
      ending(1, false);
    }
    processQueue();
  }

  void takeClientLines() {
    std::size_t at = 0, end;
    while ((end = inBuffer_.find('\n', at)) != std::string::npos) {
      std::string_view line(inBuffer_.data() + at, end - at);
      at = end + 1;
      if (line.starts_with(PoolPipes::kHello)) {
        newClient(std::string(line.substr(PoolPipes::kHello.size())));
        continue;
      }
      if (client_ == 0) {
        log("Received data no from VQ Server Manager process", "TRYING");
        continue;
      }
      const bool framed = line.size() >= PoolPipes::kCookieLength &&
                          line.compare(0, PoolPipes::kCookieLength, settings_.cookie) == 0;
      if (!framed) log("Received data no from VQ Server Manager process", "TRYING");
      queue_.push_back({client_, !framed,
                        framed ? std::string(line.substr(PoolPipes::kCookieLength)) + "\n" : std::string()});
    }
    inBuffer_.erase(0, at);
    if (inBuffer_.size() >= PoolPipes::kMaxFramedLine) {
      log("Received data no from VQ Server Manager process", "TRYING");
      inBuffer_.clear();
      if (client_ != 0) queue_.push_back({client_, true, ""});
    }
  }

  // Reads and drops what a pipe of the pool still holds.
  static void drain(const UniqueFd& fd) {
    char buffer[4096];
    while (read(fd.get(), buffer, sizeof buffer) > 0) {
    }
  }

  void newClient(const std::string& nonce) {
    if (present_) clientLeft();
    ++client_;
    present_ = true;
    log("(server connection pool): one server is now connected to connection id: " + id_, "DEBUG");
    drain(out_);
    drain(err_);
    const std::string marker = std::string(PoolPipes::kMarker) + nonce + "\n";
    toOut_ = marker;
    toErr_ = marker;
    if (ssh_ < 0) {
      // The server's greeting answers the first client.
      owner_ = client_;
      exchangeDeadline_ = Clock::now() + replyDeadline_;
      startSshClient();
    }
  }

  void clientLeft() {
    present_ = false;
    idleSince_ = Clock::now();
    nextHook_ = idleSince_ + clientWait_;
    toOut_.clear();
    toErr_.clear();
    std::erase_if(queue_, [this](const ClientLine& line) { return line.client == client_; });
    if (owner_ != client_) return;
    if (server_.phase() == Phase::Asking)
      endConnection("its client left while the server asked for an answer", false);
    if (server_.phase() == Phase::Busy && Clock::now() >= exchangeDeadline_)
      endConnection("the server did not finish the answer of a client that left", false);
  }

  // Sends the server the waiting lines that it may be sent now.
  void processQueue() {
    while (!queue_.empty()) {
      ClientLine& line = queue_.front();
      if (!clientPresent(line.client)) {
        queue_.pop_front();
        continue;
      }
      const Phase phase = server_.phase();
      const bool answering = phase == Phase::Asking && owner_ == line.client;
      if (phase != Phase::Ready && !answering) return;
      if (line.refused) {
        queue_.pop_front();
        toOut_ += "VQ> 5000 ERROR: the line was refused by the connection pool: it does not carry the "
                  "process cookie of this connection\n";
        // A line refused at a question cannot answer it: nothing could.
        if (answering) endConnection("a client answered a question with a refused line", false);
        toOut_ += "VQ> 105 ";
        continue;
      }
      log("connectionStart(): (server connection pool): sending data to vqssh stdin", "TRYING");
      if (!writeAll(cmdIn_, line.text)) {
        log("Cannot write bytes to stdin of vqssh process: syswrite failed: " + std::string(std::strerror(errno)),
            "ERROR");
        ending(1, false);
      }
      server_.lineSent();
      owner_ = line.client;
      exchangeDeadline_ = Clock::now() + replyDeadline_;
      queue_.pop_front();
    }
  }

  static bool writeAll(const UniqueFd& fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = write(fd.get(), bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Writes what waits for the client as far as its pipe takes it.
  void flush(const UniqueFd& fd, std::string& pending) {
    while (!pending.empty()) {
      const ssize_t n = write(fd.get(), pending.data(), pending.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      if (n < 0) {
        log("Cannot send bytes to stdout of connected process: syswrite failed: " + std::string(std::strerror(errno)),
            "ERROR");
        ending(1, false);
      }
      pending.erase(0, static_cast<std::size_t>(n));
    }
  }

  // --- the server side -----------------------------------------------

  void startSshClient() {
    log("Starting new vqssh connection to '" + settings_.host + ":" + settings_.port + "'", "INFO");
    try {
      ssh_ = VQOpen3::open3(cmdIn_, cmdOut_, cmdErr_, settings_.argv);
    } catch (const Exception::Common& failure) {
      reportStartFailure(failure.text());
    }
    fcntl(cmdOut_.get(), F_SETFL, O_NONBLOCK);
    fcntl(cmdErr_.get(), F_SETFL, O_NONBLOCK);
    log("Pid of process vqssh is: " + std::to_string(ssh_), "DEBUG");
  }

  [[noreturn]] void reportStartFailure(const std::string& text) {
    const std::string prefix = "open3: ";
    const std::string& program = settings_.argv.front();
    if (text.rfind(prefix, 0) == 0) {
      toOut_ += "VQ> 5000 ERROR: " + text.substr(prefix.size()) + "\n";
      struct stat st;
      if (!program.empty() && program[0] == '/' && stat(program.c_str(), &st) != 0) {
        toOut_ += "VQ> 5000 ERROR: command '" + program + "' not found";
        if (program.ends_with("ruduz")) toOut_ += "VQ> 5000 WARNING: check VQ Client installation";
      }
    } else {
      toOut_ += "VQ> 5000 ERROR: " + text;
    }
    log(text, "ERROR");
    flushBeforeEnd();
    ending(1);
  }

  // Routes one read of the server's output: what comes up to a change of
  // the server's state goes to the client whose exchange it answers.
  void fromServer() {
    char buffer[65536];  // a pipe's whole buffer in one read
    const ssize_t n = read(cmdOut_.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) return;
      log("Server connection pool: Cannot read bytes from vqssh stdout pipe: sysread failed: " +
              std::string(std::strerror(errno)),
          "ERROR");
      ending(1, false);
    }
    if (n == 0) {
      cmdOut_.reset();
      return;
    }
    std::size_t from = 0;
    for (std::size_t at = 0; at < static_cast<std::size_t>(n); ++at) {
      at += server_.passQuiet(std::string_view(buffer + at, static_cast<std::size_t>(n) - at));
      if (at == static_cast<std::size_t>(n)) break;
      if (!server_.push(buffer[at])) continue;
      toOwner(std::string_view(buffer + from, at + 1 - from));
      from = at + 1;
      if (server_.phase() == Phase::Ready) owner_ = 0;
      if (server_.phase() == Phase::Asking && !clientPresent(owner_))
        endConnection("the server asks a question of nobody", false);
    }
    toOwner(std::string_view(buffer + from, static_cast<std::size_t>(n) - from));
    processQueue();
  }

  void toOwner(std::string_view bytes) {
    if (bytes.empty()) return;
    if (clientPresent(owner_))
      toOut_.append(bytes);
    else
      log("Connection id: " + id_ + ": server output that no client waits for is dropped", "TRYING");
  }

  // The ssh client's diagnostics go to the attached client.
  void fromServerErrors() {
    char buffer[4096];
    const ssize_t n = read(cmdErr_.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) return;
      log("Cannot read bytes from vqssh stderr pipe: sysread failed: " + std::string(std::strerror(errno)), "ERROR");
      ending(1, false);
    }
    if (n == 0) {
      cmdErr_.reset();
      return;
    }
    if (present_ && toErr_.size() < kMostPending) toErr_.append(buffer, static_cast<std::size_t>(n));
  }

  void reapChildren() {
    char bytes[64];
    while (read(wakeRead_.get(), bytes, sizeof bytes) > 0) {
    }
    int status;
    pid_t ended;
    while ((ended = waitpid(-1, &status, WNOHANG)) > 0) {
      if (ended != ssh_) continue;
      // Reaped: its pid is no longer the pool's to signal.
      sshEnded_ = true;
      sshEndedAt_ = Clock::now();
      log("Process RUDUZ with pid:" + std::to_string(ended) + " has exited. Finishing connection... ", "WARNING");
    }
  }

  // --- ending ----------------------------------------------------------

  // Gives a client still attached a few seconds to read what waits for it.
  void flushBeforeEnd() {
    const Clock::time_point until = Clock::now() + LinkTimings::kSshClientGrace;
    while (present_ && (!toOut_.empty() || !toErr_.empty()) && Clock::now() < until) {
      flush(out_, toOut_);
      flush(err_, toErr_);
      pollfd fds[2] = {{out_.get(), POLLOUT, 0}, {err_.get(), POLLOUT, 0}};
      poll(fds, 2, 100);
    }
  }

  // Ends the connection on the pool's own decision.
  [[noreturn]] void endConnection(const std::string& reason, bool sayBye, int status = 0) {
    log("Connection id: " + id_ + ": " + reason + "; the connection ends", "INFO");
    leave(sayBye, status);
  }

  // The one way out of the pool: the files go first, so that the next
  // request finds the connection gone at once; the ssh client is ended
  // and reaped.
  [[noreturn]] void leave(bool sayBye, int status) {
    removeFiles();
    closePoolPipes();
    endSshClient(sayBye);
    _exit(status);
  }

  // An attached client sees the end of the connection at once.
  void closePoolPipes() {
    in_.reset();
    out_.reset();
    err_.reset();
  }

  // Ends the ssh client, when one runs, and reaps it. It leaves by itself
  // once its input closes (after a bye when the server waits for a
  // command); one that does not, stopped or hung, is sent SIGTERM with
  // SIGCONT (a stopped process would keep SIGTERM pending), and SIGKILL
  // when it has not ended two seconds later.
  void endSshClient(bool sayBye) {
    if (sayBye && cmdIn_.valid() && server_.phase() == Phase::Ready) {
      // Never held up by a client that reads nothing.
      fcntl(cmdIn_.get(), F_SETFL, O_NONBLOCK);
      ssize_t ignored = write(cmdIn_.get(), "bye\n", 4);
      (void)ignored;
    }
    cmdIn_.reset();
    if (ssh_ <= 0 || awaitSshEnd(LinkTimings::kSshClientGrace)) return;
    log("Connection id: " + id_ + ": the ssh client " + std::to_string(ssh_) + " has not ended; it is sent SIGTERM",
        "WARNING");
    kill(ssh_, SIGTERM);
    kill(ssh_, SIGCONT);
    if (awaitSshEnd(LinkTimings::kSshClientKillDelay)) return;
    log("Connection id: " + id_ + ": the ssh client " + std::to_string(ssh_) + " has not ended; it is sent SIGKILL",
        "WARNING");
    kill(ssh_, SIGKILL);
    while (waitpid(ssh_, nullptr, 0) < 0 && errno == EINTR) {
    }
    sshEnded_ = true;
  }

  // Waits (reading and dropping its output) until the ssh client ends.
  bool awaitSshEnd(Clock::duration limit) {
    const Clock::time_point until = Clock::now() + limit;
    while (!sshEnded_ && Clock::now() < until) {
      pollfd fds[3];
      nfds_t count = 0;
      fds[count++] = {wakeRead_.get(), POLLIN, 0};
      for (const UniqueFd* fd : {&cmdOut_, &cmdErr_})
        if (fd->valid()) fds[count++] = {fd->get(), POLLIN, 0};
      poll(fds, count, 50);
      for (UniqueFd* fd : {&cmdOut_, &cmdErr_}) {
        char buffer[4096];
        if (fd->valid() && read(fd->get(), buffer, sizeof buffer) == 0) fd->reset();
      }
      reapChildren();
    }
    return sshEnded_;
  }

  // --- the loop --------------------------------------------------------

  // The earliest moment at which a time limit runs out.
  Clock::time_point nextDeadline() const {
    Clock::time_point next = Clock::time_point::max();
    if (!present_) next = std::min({next, nextHook_, client_ == 0 ? next : idleSince_ + idleLimit_});
    if (owner_ != 0 && !clientPresent(owner_) && server_.phase() == Phase::Busy)
      next = std::min(next, exchangeDeadline_);
    if (sshEnded_) next = std::min(next, sshEndedAt_ + std::chrono::seconds(1));
    return next;
  }

  void checkTimes() {
    const Clock::time_point now = Clock::now();
    if (!present_ && now >= nextHook_) {
      nextHook_ = now + clientWait_;
      if (settings_.onClientWaitTimeout) settings_.onClientWaitTimeout();
      if (client_ == 0) {
        log("Connection id: " + id_ + ": no client attached in time", "INFO");
        ending(0);
      }
    }
    if (!present_ && client_ != 0 && now >= idleSince_ + idleLimit_)
      endConnection("no client came for " + std::to_string(idleLimit_.count() / 1000) + " seconds", true);
    if (owner_ != 0 && !clientPresent(owner_) && server_.phase() == Phase::Busy && now >= exchangeDeadline_)
      endConnection("the server did not finish the answer of a client that left", false);
    // The ssh client has ended and its output stays open (a process it
    // left holds it): what came is passed on, the rest is not waited for.
    if (sshEnded_ && now >= sshEndedAt_ + std::chrono::seconds(1)) {
      cmdOut_.reset();
      cmdErr_.reset();
    }
  }

  void serve() {
    if (terminateAsked) {
      log("connectionStart(): Received command SIGTERM", "DEBUG");
      endConnection("it was told to end (SIGTERM)", true, 1);
    }
    if (sshEnded_ && !cmdOut_.valid() && !cmdErr_.valid()) {
      flushBeforeEnd();
      ending(0);
    }
    pollfd fds[6];
    nfds_t count = 0;
    fds[count++] = {wakeRead_.get(), POLLIN, 0};
    fds[count++] = {in_.get(), POLLIN, 0};
    const bool roomForOutput = toOut_.size() < kMostPending;
    if (cmdOut_.valid() && roomForOutput) fds[count++] = {cmdOut_.get(), POLLIN, 0};
    if (cmdErr_.valid()) fds[count++] = {cmdErr_.get(), POLLIN, 0};
    if (!toOut_.empty()) fds[count++] = {out_.get(), POLLOUT, 0};
    if (!toErr_.empty()) fds[count++] = {err_.get(), POLLOUT, 0};

    const Clock::time_point next = nextDeadline();
    int timeout = -1;
    if (next != Clock::time_point::max()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
      timeout = static_cast<int>(std::clamp<long long>(left, 0, 24 * 3600 * 1000));
    }
    if (poll(fds, count, timeout) < 0 && errno != EINTR) {
      log(std::string("Server connection pool: wait failed: ") + std::strerror(errno), "ERROR");
      ending(1, false);
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (!fds[i].revents) continue;
      const int fd = fds[i].fd;
      if (fd == wakeRead_.get()) reapChildren();
      else if (fd == in_.get()) readClient();
      else if (fd == cmdOut_.get()) fromServer();
      else if (fd == cmdErr_.get()) fromServerErrors();
      else if (fd == out_.get()) flush(out_, toOut_);
      else if (fd == err_.get()) flush(err_, toErr_);
    }
    flush(out_, toOut_);
    flush(err_, toErr_);
    checkTimes();
  }

  const PoolSettings& settings_;
  const std::string id_;
  const std::string token_;
  const Clock::duration replyDeadline_, clientWait_, idleLimit_;
  UniqueFd wakeRead_, wakeWrite_;
  UniqueFd tokenFile_;
  // The pool's ends of its pipes.
  UniqueFd out_, err_, in_;
  // The ssh client's standard input, output and error.
  UniqueFd cmdIn_, cmdOut_, cmdErr_;
  pid_t ssh_ = -1;
  bool sshEnded_ = false;
  Clock::time_point sshEndedAt_;
  ServerState server_;
  // Clients are numbered from 1 in the order of their hello lines.
  int client_ = 0;
  bool present_ = false;
  // The client whose line the server is answering (0: nobody's).
  int owner_ = 0;
  Clock::time_point exchangeDeadline_;
  Clock::time_point idleSince_, nextHook_;
  std::string inBuffer_;
  std::deque<ClientLine> queue_;
  // What waits to be written to the attached client's ".out" and ".err".
  std::string toOut_, toErr_;
};

}  // namespace

void run(const PoolSettings& settings) {
  try {
    Pool(settings).run();
  } catch (...) {
    for (int i = 0; i < kFileCount; ++i)
      if (fileMade[i]) unlink(filePath[i]);
    _exit(1);
  }
}

std::string libraryPathFor(const std::string& current, const std::string& library) {
  if (library.empty()) return current;
  if (current.empty()) return library;
  std::size_t start = 0;
  while (start <= current.size()) {
    std::size_t end = current.find(':', start);
    if (end == std::string::npos) end = current.size();
    if (current.compare(start, end - start, library) == 0 && end - start == library.size()) return current;
    start = end + 1;
  }
  return current + ":" + library;
}

}  // namespace ConnectionPool
