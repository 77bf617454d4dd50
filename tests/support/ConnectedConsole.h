#pragma once
// A console browser logged in to the console as its initial administrator
// and to a stand-in server with a server account, for the tests of the
// pages of a connected server. Ending it logs out of the server, which
// ends the connection pool; the pool is registered for the suite's final
// check.
#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/ConsoleBrowser.h"
#include "tests/support/StandinServers.h"

namespace testsupport {

class ConnectedConsole {
 public:
  // Logs in; the test fails when a login is refused.
  ConnectedConsole(const TestTree& tree, const std::string& host, const std::string& account,
                   const std::string& password);
  // Logs out of the server unless that was done, and checks that the
  // pool ended and removed its pipes.
  ~ConnectedConsole();
  ConnectedConsole(const ConnectedConsole&) = delete;
  ConnectedConsole& operator=(const ConnectedConsole&) = delete;

  // Requests of the body page, as ConsoleBrowser makes them.
  TemplateDump get(const std::string& query) { return browser_.get(query); }
  TemplateDump post(const std::string& query, const std::string& body) { return browser_.post(query, body); }
  ConsoleBrowser& browser() { return browser_; }
  const std::string& sessionId() const { return browser_.sessionId(); }
  // The pool of the server connection, -1 when none was found.
  pid_t pool() const { return pool_; }
  // Logs out of the server.
  void logout();

 private:
  std::string host_;
  ConsoleBrowser browser_;
  pid_t pool_ = -1;
  bool connected_ = false;
};

// What a stand-in server received, read piece by piece.
class ServerTranscript {
 public:
  ServerTranscript(const StandinServers& servers, std::string host, std::string port = "22")
      : servers_(servers), host_(std::move(host)), port_(std::move(port)) {}
  // Everything received since the last call.
  std::string fresh();

 private:
  const StandinServers& servers_;
  std::string host_, port_;
  std::size_t seen_ = 0;
};

// The lines of a transcript, without their line ends.
std::vector<std::string> transcriptLines(const std::string& text);

// The lines of a transcript that are the command word or begin with it and
// a blank.
std::vector<std::string> commandLines(const std::string& text, const std::string& word);

// True when the lines of text hold want, one right after the other.
bool sentInARow(const std::string& text, const std::vector<std::string>& want);

}  // namespace testsupport
