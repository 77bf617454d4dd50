#pragma once
// The command object of one server connection within one request: starts
// a fresh connection or re-attaches a remembered one, sets the protocol up
// and logs in, runs the server's commands by name and tears the connection
// down. The server data object makes one per request and server.
//
// Calling order: construct; on the server-login road login(); then any
// number of exec(), each followed by getResult(); on the server-logout road
// logout_bye(), then finish().
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "link/VQCommander.h"

class VQServerCommander : public VQCommander {
 public:
  // With 1, remembered connections are re-attached; with 0 every object
  // would start a fresh connection.
  static constexpr bool enableConnectionReuse = true;

  // The port counts by its leading decimal number. A connection id that
  // does not begin with a number other than 0 starts a fresh connection
  // (only the server-login request may; elsewhere the connection is marked
  // lost) and the object is neither set up nor logged in; transport
  // exceptions pass unchanged. Any other id (the "<pid>-<token>" that
  // getConnectionId gave) re-attaches that connection, which counts as set
  // up and logged in; failures become
  // Exception::VQServerCommander::ConnectionBad (the pool is gone, or the
  // id is none of this console's) or ConnectionBusy (another request holds
  // it).
  //
  // Once a connection is set up and logged in (re-attached, or after a
  // successful login), its end under any command but bye and exit is a
  // lost connection: the request is marked so and the command throws
  // Exception::VQCommander::ConnectionLost.
  VQServerCommander(const std::string& host, const std::string& port, const std::string& connectionId);

  // Runs the command whose table name is a prefix of name, with the given
  // command arguments (emptied again afterwards, on every way out). Returns
  // 1 when its reply sequence ran to its end, 0 when the server answered
  // otherwise; the result text tells the rest. Throws
  // Exception::VQServerCommander::General, sending nothing, when no entry
  // matches; transport exceptions pass through.
  using VQCommander::exec;
  int exec(const std::string& name, const Arguments& arguments = {});

  // Sets the protocol up (once per connection) and logs in. Returns
  // (reachable, loggedIn): (0, 0) when the set-up failed, (1, 0) when the
  // login was refused or answered out of sequence, (1, 1) when logged in.
  // The caller has already removed double quotes and line ends.
  std::pair<int, int> login(const std::string& name, const std::string& password);

  // Sends "bye" when logged in; returns the logged-in flag afterwards (0).
  int logout_bye();

  // Sends "exit" when still logged in (unless the connection has ended),
  // then ends this object's use of the connection when it has read the
  // greeting and no bye.
  void finish();
  // The same as finish().
  void deleteSession() { finish(); }

  // The result text of the last command, then cleared; nothing when no
  // sequence has run on this object.
  std::optional<std::string> getResult() { return resetResult(); }

  // The protocol set-up has run on this connection.
  bool isConnected() const { return connectionInitialized_; }
  // The connection is logged in.
  bool isLogged() const { return connectionLoggedIn_; }

  // The operation-result stack: pushes message + " (" + serverMessage + ")";
  // pops the newest entry, or nothing.
  void pushOperationResult(const std::string& message = "", const std::string& serverMessage = "");
  std::optional<std::string> popOperationResult();

 private:
  bool connectionInitialized_ = false;
  bool connectionLoggedIn_ = false;
  std::optional<std::vector<std::string>> lrOperationResult_;
};
