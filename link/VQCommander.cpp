#include "link/VQCommander.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "link/Backoff.h"
#include "link/ConnectionPool.h"
#include "link/Exception/VQCommanderExceptions.h"
#include "link/LinkTimings.h"
#include "link/MarkerSkip.h"
#include "link/PoolAttachment.h"
#include "link/PoolPipes.h"
#include "link/PoolToken.h"
#include "link/RequestHooks.h"
#include "link/ServerHost.h"
#include "link/UniqueFd.h"
#include "startup/ConfigStore.h"
#include "startup/ProductRoot.h"
#include "startup/VIVerezidLog.h"

namespace {

// The most one read takes from a pipe of the pool: a pipe's whole buffer.
constexpr std::size_t kReadSize = 65536;

void log(const std::string& text, const char* level) { VIVerezidLog::log(text, level, "VQCommander"); }

[[noreturn]] void fail(const std::string& text) {
  log(text, "ERROR");
  throw Exception::VQCommander::Error(text);
}

std::string describe(std::chrono::milliseconds span) {
  if (span.count() == 1000) return "1 second";
  if (span.count() % 1000 == 0) return std::to_string(span.count() / 1000) + " seconds";
  return std::to_string(span.count()) + " milliseconds";
}

std::string missingPipesText(const std::string& id, const std::string& pid) {
  return "Cannot create connection '" + id + "': expected pipes /tmp/ruduz_" + pid +
         ".{out,err,in} do not exists.";
}

}  // namespace

VQCommander::VQCommander(Parameters parameters) : objParameters_(std::move(parameters)) {
  log("new(): called ", "DEBUG");
}

std::string VQCommander::parameter(const char* name) const {
  auto it = objParameters_.find(name);
  return it == objParameters_.end() ? std::string() : it->second;
}

std::string VQCommander::getConnectionId() const { return parameter("connectionid"); }
std::string VQCommander::getHostName() const { return parameter("hostname"); }
std::string VQCommander::getPortNumber() const { return parameter("portnumber"); }

void VQCommander::setTimeoutHandlerFunction(TimeoutHook hook) {
  char printable[64];
  std::snprintf(printable, sizeof printable, "CODE(%p)", static_cast<const void*>(&refTimeoutHandlerFunction_));
  refTimeoutHandlerFunction_ = std::move(hook);
  log(std::string("Registered reference to timeout function: ") + printable, "DEBUG");
}

void VQCommander::exit(int status) { _exit(status); }

std::string VQCommander::sDumpBuffer(std::string_view text) {
  std::string out = "\n    [";
  for (char c : text) {
    if (c == '\n')
      out += "\\n]\n    [";
    else
      out += c;
  }
  out += "]";
  const std::string emptyTail = "\n    []";
  if (!text.empty() && text.back() == '\n') out.erase(out.size() - emptyTail.size());
  return out;
}

void VQCommander::connectionStart() {
  std::string id = getConnectionId();
  if (id.empty() || id == "0") {
    if (RequestHooks::executingOperation() == "Server_Only_Login") {
      startNewPool();
      return;
    }
    // No new connection may be made outside the server login: the
    // remembered one is gone. No pool ever has pid 1, so there is nothing
    // to wait for.
    log("Connection with remote VQ Server lost", "ERROR");
    RequestHooks::markConnectionLost();
    fail(missingPipesText("0", "1"));
  }
  reuse(id);
}

void VQCommander::reuse(const std::string& id) {
  log("(server connection pool): reusing connection id: " + id, "DEBUG");
  attachTo(id);
}

void VQCommander::attachTo(const std::string& id) {
  const std::string marker = PoolAttachment::attach(id);
  staleOut_ = MarkerSkip(marker);
  staleErr_ = MarkerSkip(marker);
  watchOut_ = watchErr_ = true;
  poolEnded_ = givenUp_ = false;
  objParameters_["connectionid"] = id;
  log("Connection id is: " + id, "DEBUG");
}

void VQCommander::startNewPool() {
  std::string host = parameter("hostname");
  if (host.empty()) host = "127.0.0.1";
  std::string port = parameter("portnumber");
  if (port.empty() || port == "0") port = "22";
  if (!ServerHost::isAcceptable(host))
    fail("Cannot start connection: invalid server host name '" + host + "'");
  PoolSettings settings;
  settings.cookie = RequestHooks::loginProcessCookie();
  if (settings.cookie.size() != PoolPipes::kCookieLength)
    fail("Cannot start connection: no process cookie for the new connection");
  std::string program = parameter("commandvqssh");
  if (!objParameters_.count("commandvqssh")) program = CONFIG.get("RUDUZPathBinary");
  if (program.empty()) program = productRoot() + "/bin/ruduz";
  std::string identity = parameter("fileidentity");
  if (!objParameters_.count("fileidentity")) identity = CONFIG.get("RUDUZPathIdentity");
  if (identity.empty()) identity = productRoot() + "/share/keys/server.id_dsa.key";
  settings.argv = {program, "-vqadminmode", "-l", "vq", host, "-p", port, "-x", "-4", "-i", identity,
                   "-o", "KbdInteractiveAuthentication no", "-o", "PubkeyAuthentication yes",
                   "-o", "RSAAuthentication yes", "-o", "RhostsAuthentication no",
                   "-o", "PasswordAuthentication no", "-o", "RhostsRSAAuthentication no",
                   "-o", "StrictHostKeyChecking no"};
  settings.host = host;
  settings.port = port;
  settings.libraryPath = CONFIG.get("RUDUZPathLib");
  settings.token = PoolPipes::newToken();
  settings.onClientWaitTimeout = [this] {
    if (refTimeoutHandlerFunction_) refTimeoutHandlerFunction_(*this);
  };
  // The pool says on this pipe when its pipes exist and its ends are open.
  int readyPipe[2];
  if (pipe2(readyPipe, O_CLOEXEC) != 0)
    fail(std::string("Cannot start connection: pipe failed: ") + std::strerror(errno));
  UniqueFd readyRead(readyPipe[0]), readyWrite(readyPipe[1]);
  settings.readyFd = readyWrite.get();

  // Whatever the request has buffered goes out once, from this process.
  std::fflush(nullptr);
  pid_t child = fork();
  if (child < 0) fail(std::string("Cannot start connection: fork failed: ") + std::strerror(errno));
  if (child == 0) ConnectionPool::run(settings);
  readyWrite.reset();

  // A pool that cannot start closes the pipe without a word (or ends).
  const std::string pid = std::to_string(child);
  pollfd wait{readyRead.get(), POLLIN, 0};
  char byte = 0;
  int ready;
  while ((ready = poll(&wait, 1, static_cast<int>(LinkTimings::kPoolStartLimit.count()))) < 0 && errno == EINTR) {
  }
  if (ready <= 0 || read(readyRead.get(), &byte, 1) != 1) fail(missingPipesText("0", pid));
  attachTo(PoolPipes::idText(pid, settings.token));
}

void VQCommander::sendStrBytes(const std::string& text, bool hide) {
  std::optional<std::string> cookie = RequestHooks::cookieOfWorkingHost();
  log("sendStrBytes(): printing '" + (hide ? std::string("*****") : text) +
          "' to in channel of server connection pool with cookie: " + cookie.value_or(""),
      "DEBUG");
  if (text.find_first_of("\r\n") != std::string::npos) {
    const std::string why = "Cannot send bytes to server connection: the text holds a line break";
    log(why, "ERROR");
    throw Exception::VQCommander::UnsendableText(why);
  }
  if (!cookie || cookie->size() != PoolPipes::kCookieLength)
    fail("Cannot send bytes to server connection: no process cookie for the working server");
  std::string framed = *cookie + text + "\n";
  if (framed.size() > PoolPipes::kMaxFramedLine)
    fail("Cannot send bytes to server connection: the line is " + std::to_string(framed.size()) +
         " bytes long, more than " + std::to_string(PoolPipes::kMaxFramedLine));
  if (givenUp_) fail("Cannot send bytes to server connection: this request has given the connection up");
  try {
    PoolAttachment::writeLine(framed);
  } catch (const Exception::VQCommander::Error&) {
    if (PoolAttachment::poolGoneOnWrite()) poolHasEnded();
    throw;
  }
  server_.lineSent();
}

bool VQCommander::connectionEnded() const { return poolEnded_ || givenUp_; }

void VQCommander::poolHasEnded() {
  if (poolEnded_) return;
  poolEnded_ = true;
  // A pool that was killed left its files, and nobody would find them
  // again. Its pipes may close a moment before its token file's lock is
  // released: a pool that ends on its own removes its files first.
  std::optional<PoolPipes::PoolId> pool = PoolPipes::parseId(getConnectionId());
  if (!pool) return;
  Backoff backoff;
  for (int look = 0; look < 30 && PoolToken::holder(pool->pid, pool->token) == PoolToken::Holder::Ours; ++look)
    backoff.pause();
}

bool VQCommander::connectionLost() const {
  return established_ && !closingExpected_ && !reader_.receivedBye() && connectionEnded();
}

void VQCommander::giveUp(const std::string& why) {
  log("Connection id: " + getConnectionId() + ": " + why + "; this request lets go of the connection", "ERROR");
  PoolAttachment::detach();
  givenUp_ = true;
  watchOut_ = watchErr_ = false;
}

std::optional<std::string> VQCommander::readBytes() {
  using Clock = std::chrono::steady_clock;
  // Nothing more comes before the question is answered, and nobody will
  // answer it: its line has ended, or a reply sequence runs (every dialogue
  // answers a question as soon as it has read its head, so a sequence that
  // needs more bytes while the server asks has no answer for it, whether or
  // not the question's line has ended).
  if (!givenUp_ && (server_.questionAsked() || (inSequence_ && server_.phase() == ServerState::Phase::Asking)))
    giveUp("the server asks for an answer that this dialogue does not give");
  bool errClosed = false, outClosed = false;
  // One deadline for the whole call: bytes on the error channel alone do
  // not put it off.
  const Clock::time_point deadline = Clock::now() + LinkTimings::replyDeadline();
  while (!errClosed && !outClosed) {
    pollfd fds[2];
    int count = 0;
    if (watchErr_ && PoolAttachment::errFd() >= 0) fds[count++] = {PoolAttachment::errFd(), POLLIN, 0};
    if (watchOut_ && PoolAttachment::outFd() >= 0) fds[count++] = {PoolAttachment::outFd(), POLLIN, 0};
    if (count == 0) break;
    int ready;
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      ready = poll(fds, static_cast<nfds_t>(count), static_cast<int>(std::max<long>(left.count(), 0)));
      if (ready < 0 && errno == EINTR) continue;
      break;
    }
    if (ready == 0) {
      const std::string why = "no reply from the server within " + describe(LinkTimings::replyDeadline());
      giveUp(why);
      throw Exception::VQCommander::ReplyDeadline(why);
    }
    if (ready < 0) fail(std::string("Server connection pool: wait failed: ") + std::strerror(errno));
    // The descriptors in ascending order: the one opened first (".out")
    // has the lower number unless the process reused numbers.
    std::sort(fds, fds + count, [](const pollfd& a, const pollfd& b) { return a.fd < b.fd; });
    for (int i = 0; i < count; ++i) {
      if (!fds[i].revents) continue;
      const bool isErr = fds[i].fd == PoolAttachment::errFd();
      // Not on the stack: a frame this large has each of its pages touched
      // on entry; here only what a read fills is.
      static char bytes[kReadSize];
      ssize_t n = read(fds[i].fd, bytes, sizeof bytes);
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        fail(std::string("Server connection pool: Cannot read bytes from ") +
             (isErr ? "stderr" : "stdout") + " pipe of connection: sysread failed: " +
             std::strerror(errno));
      }
      if (n == 0) {
        log(isErr ? "__readBytes(): stderr was closed" : "__readBytes(): stdout was closed", "DEBUG");
        (isErr ? errClosed : outClosed) = true;
        (isErr ? watchErr_ : watchOut_) = false;
        poolHasEnded();
        continue;
      }
      // What comes before the pool's marker is an earlier request's.
      std::string got = (isErr ? staleErr_ : staleOut_).pass(std::string_view(bytes, static_cast<std::size_t>(n)));
      if (got.empty()) continue;
      if (VIVerezidLog::enabled("DEBUG"))
        log("__readBytes(): read " + std::to_string(got.size()) + " bytes from " + (isErr ? "err" : "out") +
                " channel: " + sDumpBuffer(got),
            "DEBUG");
      if (!isErr) {
        server_.see(got);
        return got;
      }
    }
  }
  log("__readBytes(): finished", "DEBUG");
  if (!reader_.receivedBye()) log("connection to VQ server closed before receiving the 'bye' message", "ERROR");
  return std::nullopt;
}
