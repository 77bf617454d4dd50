#pragma once
// A request process for link tests: a child of the test that makes one
// VQCommander, runs connectionStart (forking a pool for connection id
// "0"), and then follows the test's orders: send a line, read the server's
// bytes up to a pattern, change its cookie, or end. It stays attached
// until it ends, like a real request.
#include <chrono>
#include <memory>
#include <string>

#include "tests/support/ChildProcess.h"

namespace testsupport {

// The cookie the link tests frame their lines with.
inline constexpr const char* kTestCookie = "Cookie+of/21+letters_";

class LinkRequest {
 public:
  // Forks the request. With connectionId "0" the request is a server
  // login and forks the pool itself.
  LinkRequest(const std::string& host, const std::string& port, const std::string& connectionId,
              const std::string& cookie = kTestCookie);

  // The outcome of connectionStart: "attached:<connection id>",
  // "busy:<text>" or "error:<text>". The pool pid is remembered for the
  // final check.
  std::string started(std::chrono::milliseconds timeout = std::chrono::seconds(60));

  // sendStrBytes(text): "ok" or "error:<text>".
  std::string send(const std::string& text);
  // Writes bytes to the pool's input pipe as they are, in one write: "ok"
  // or "error:<text>".
  std::string raw(const std::string& bytes);
  // Reads until the bytes read so far contain pattern: "got:<bytes>" (up
  // to and including the pattern; the rest stays for the next read),
  // "eof:<bytes>" when the connection closed first, or "error:<text>".
  std::string readUntil(const std::string& pattern);
  // Makes a second commander in the same process and attaches it to
  // connectionId (the process's earlier attachment is replaced); the
  // following orders use it. Answers like started().
  std::string attach(const std::string& connectionId);
  // The cookie of the following lines.
  void setCookie(const std::string& cookie);
  // Ends the request process (its exit detaches it) and returns its status.
  int end();

  pid_t pid() const { return child_->pid(); }
  // Ends the request process at once (SIGKILL), as a request killed
  // mid-way would end.
  void kill();

 private:
  std::string order(const std::string& message);
  std::unique_ptr<ChildProcess> child_;
};

// Sets the configuration the link reads (defaults, and RUDUZPathBinary,
// RUDUZPathIdentity, RUDUZPathLib as given), the link's default time
// limits, and the request hooks of a server-login request with cookie
// kTestCookie. Call in the test process before forking requests.
void configureLink(const std::string& program, const std::string& identity,
                   const std::string& libraryPath);

// The pid of the pool in a connection id "<pid>-<token>" or in an answer
// "attached:<id>"; -1 when there is none.
pid_t poolPid(const std::string& idOrAnswer);

}  // namespace testsupport
