#pragma once
// A request process for command-layer tests: a child of the test that
// makes one VQServerCommander (forking a pool for connection id "0" in a
// server-login request, else attaching) and then follows the test's
// orders. Its log entries, and those of a pool it forks, are appended at
// level DEBUG to a file the test names, so that tests can read everything
// the console logged.
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ChildProcess.h"

namespace testsupport {

class CommanderRequest {
 public:
  using Arguments = std::vector<std::pair<std::string, std::string>>;

  // Call configureLink (LinkRequest.h) first. executingOperation is the
  // request's action as the link sees it.
  CommanderRequest(const std::string& host, const std::string& port, const std::string& connectionId,
                   const std::string& logFile,
                   const std::string& executingOperation = "Server_Only_Login");

  // The outcome of the construction: "made:<connection id>" (the pool's
  // "<pid>-<token>"), or
  // "<class>:<text>" of the exception, the class one of "General",
  // "ConnectionBad", "ConnectionBusy", "ConnectionLost", "ReplyDeadline",
  // "VQCommander::Error", "other".
  std::string started(std::chrono::milliseconds timeout = std::chrono::seconds(60));

  // Each answer is a JSON object; a failure gives {"exception": "<class>:<text>"}.
  // {"reachable": 0|1, "loggedIn": 0|1}
  nlohmann::json login(const std::string& name, const std::string& password);
  // {"status": 0|1}
  nlohmann::json exec(const std::string& name, const Arguments& arguments = {});
  // {"result": text or null}
  nlohmann::json getResult();
  // {"loggedIn": 0}
  nlohmann::json logoutBye();
  // {}
  nlohmann::json finish();
  // {"isConnected", "isLogged", "connected", "connectionId", "version"}
  nlohmann::json state();
  // Ends the request process and returns its status.
  int end();
  // Ends the request process at once (SIGKILL), as a request killed
  // mid-way would end; an order still running is cut off.
  void kill();
  // Sends an order without waiting for its answer (the request may be
  // killed while it runs): {"do": "exec", ...} as exec() sends it.
  void startExec(const std::string& name, const Arguments& arguments = {});

 private:
  nlohmann::json order(const nlohmann::json& message);
  std::unique_ptr<ChildProcess> child_;
};

}  // namespace testsupport
