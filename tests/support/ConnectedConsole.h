#pragma once
// A console browser logged in to the console as its initial administrator
// and to a stand-in server with a server account (and to more servers when
// asked), for the tests of the pages of a connected server. Ending it logs
// out of every server, which ends their connection pools; the pools are
// registered for the suite's final check.
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "managerdb/SessionRecord.h"

#include "tests/support/ConsoleBrowser.h"
#include "tests/support/StandinServers.h"

namespace testsupport {

class ConnectedConsole {
 public:
  // Logs in; the test fails when a login is refused. env: environment
  // variables of every request (a shortened time limit, which the pools
  // then keep too).
  ConnectedConsole(const TestTree& tree, const std::string& host, const std::string& account,
                   const std::string& password, const std::map<std::string, std::string>& env = {});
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
  // The pool of the first server's connection, -1 when none was found.
  pid_t pool() const { return servers_.front().pool; }
  // Logs in to one more server in the same browser session (the test fails
  // when the login is refused); it becomes the working server. Returns its
  // pool.
  pid_t connect(const std::string& host, const std::string& account, const std::string& password);
  // Logs out of every server still connected.
  void logout();

 private:
  struct Server {
    std::string host;
    pid_t pool = -1;
    bool connected = false;
  };
  const TestTree& tree_;
  ConsoleBrowser browser_;
  std::vector<Server> servers_;
};

// A cache record as the session database holds it; nothing when it has none.
std::optional<SessionRecord> storedRecord(const TestTree& tree, const std::string& id);

// The one connection id (the pool's pid) remembered in the server record
// id, or -1.
pid_t rememberedPool(const TestTree& tree, const std::string& id);

// The id of the manager record of a browser session of the test runs.
std::string managerRecordId(const std::string& sessionId);
// The id of a server record of a browser session.
std::string serverRecordId(const std::string& sessionId, const std::string& host, const std::string& port = "22");

// The text of field of entry in the record id: "(no record)" when the
// record is missing, "(none)" when the entry or field is.
std::string storedField(const TestTree& tree, const std::string& id, const std::string& entry,
                        const std::string& field);

// Sets entries of a record as a request would write them (the record is
// made when missing).
void storeEntries(const TestTree& tree, const std::string& id, const CacheValue::Map& entries);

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
