#include "link/VQCommander.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <thread>

#include "link/ConnectionPool.h"
#include "link/Exception/VQCommanderExceptions.h"
#include "link/LinkTimings.h"
#include "link/PoolAttachment.h"
#include "link/PoolPipes.h"
#include "link/RequestHooks.h"
#include "link/ServerHost.h"
#include "startup/ConfigStore.h"
#include "startup/ProductRoot.h"
#include "startup/VIVerezidLog.h"

namespace {

void log(const std::string& text, const char* level) { VIVerezidLog::log(text, level, "VQCommander"); }

[[noreturn]] void fail(const std::string& text) {
  log(text, "ERROR");
  throw Exception::VQCommander::Error(text);
}

bool isDecimalId(const std::string& id) {
  if (id.empty() || id.size() > 9) return false;
  for (char c : id)
    if (c < '0' || c > '9') return false;
  return std::stoi(id) > 0;
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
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
  std::ostringstream printable;
  printable << "CODE(" << static_cast<const void*>(&refTimeoutHandlerFunction_) << ")";
  refTimeoutHandlerFunction_ = std::move(hook);
  log("Registered reference to timeout function: " + printable.str(), "DEBUG");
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
  for (const char* suffix : {".in", ".out", ".err"}) {
    std::string path = PoolPipes::path(id, suffix);
    int error = EINVAL;
    if (isDecimalId(id)) {
      if (exists(path)) continue;
      error = errno;
    }
    fail("Cannot reuse connection '" + id + "': '" + path +
         "' does not exist or is not a pipe: " + std::strerror(error));
  }
  if (!PoolAttachment::poolProcessExists(std::stoi(id)))
    fail("Cannot reuse connection '" + id + "': connection pool process " + id + " has ended");
  attachTo(id);
}

void VQCommander::attachTo(const std::string& pid) {
  PoolAttachment::attach(pid);
  watchOut_ = watchErr_ = true;
  objParameters_["connectionid"] = pid;
  log("Connection id is: " + pid, "DEBUG");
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
  settings.onClientWaitTimeout = [this] {
    if (refTimeoutHandlerFunction_) refTimeoutHandlerFunction_(*this);
  };

  // Whatever the request has buffered goes out once, from this process.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  pid_t child = fork();
  if (child < 0) fail(std::string("Cannot start connection: fork failed: ") + std::strerror(errno));
  if (child == 0) ConnectionPool::run(settings);

  // Wait for the pool's pipes: 15 looks, 0.2 s apart. A pool that has
  // already ended will never make them.
  const std::string pid = std::to_string(child);
  bool ready = false;
  for (int attempt = 0; attempt < 15 && !ready; ++attempt) {
    ready = exists(PoolPipes::path(pid, ".out")) && exists(PoolPipes::path(pid, ".err")) &&
            exists(PoolPipes::path(pid, ".in"));
    if (ready) break;
    if (waitpid(child, nullptr, WNOHANG) == child) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (!ready) fail(missingPipesText("0", pid));
  attachTo(pid);
}

void VQCommander::sendStrBytes(const std::string& text, bool hide) {
  std::optional<std::string> cookie = RequestHooks::cookieOfWorkingHost();
  log("sendStrBytes(): printing '" + (hide ? std::string("*****") : text) +
          "' to in channel of server connection pool with cookie: " + cookie.value_or(""),
      "DEBUG");
  if (!cookie || cookie->size() != PoolPipes::kCookieLength)
    fail("Cannot send bytes to server connection: no process cookie for the working server");
  std::string framed = *cookie + text + "\n";
  if (framed.size() > PoolPipes::kMaxFramedLine)
    fail("Cannot send bytes to server connection: the line is " + std::to_string(framed.size()) +
         " bytes long, more than " + std::to_string(PoolPipes::kMaxFramedLine));
  PoolAttachment::writeLine(framed);
}

std::optional<std::string> VQCommander::readBytes() {
  using Clock = std::chrono::steady_clock;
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
    if (ready == 0)
      fail("Server connection pool: no reply from the server connection within " +
           describe(LinkTimings::replyDeadline()));
    if (ready < 0) fail(std::string("Server connection pool: wait failed: ") + std::strerror(errno));
    // The descriptors in ascending order: the one opened first (".out")
    // has the lower number unless the process reused numbers.
    std::sort(fds, fds + count, [](const pollfd& a, const pollfd& b) { return a.fd < b.fd; });
    for (int i = 0; i < count; ++i) {
      if (!fds[i].revents) continue;
      const bool isErr = fds[i].fd == PoolAttachment::errFd();
      char bytes[512];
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
        continue;
      }
      std::string got(bytes, static_cast<std::size_t>(n));
      log("__readBytes(): read " + std::to_string(n) + " bytes from " + (isErr ? "err" : "out") +
              " channel: " + sDumpBuffer(got),
          "DEBUG");
      if (!isErr) return got;
    }
  }
  log("__readBytes(): finished", "DEBUG");
  if (!reader_.receivedBye()) log("connection to VQ server closed before receiving the 'bye' message", "ERROR");
  return std::nullopt;
}
