#pragma once
// The values that belong to the running request as a whole rather than to
// one layer: the action being dispatched, whether the server connection was
// found lost, the connection policy, the working server's greeting and
// version, and whether a header block went out. The web layer's request
// context owns them; the layers below reach them through current(), so the
// transport can read the action and mark the connection lost without
// knowing the web layer.
#include <optional>
#include <string>

class RequestValues {
 public:
  // EXECUTING_OPERATION: the whole "action" parameter of the running
  // dispatch; only "Server_Only_Login" may start a connection-pool process.
  std::optional<std::string> executingOperation;
  // CONNECTION_LOST: set ("LOST") once the transport found no connection to
  // attach; never reset within a request.
  bool connectionLost = false;
  // RESTRICTION_CONNECTION_KEY: the connection policy of the request.
  std::optional<std::string> restrictionConnectionKey;
  // CURRENT_SERVER_VERSION_DESCRIPTION: the working server's greeting text.
  std::optional<std::string> serverVersionDescription;
  // CURRENT_SERVER_VERSION: the working server's major version ("1", "2",
  // "3", or the unrecognised word itself).
  std::optional<std::string> serverVersion;
  // True when the working server is of version 1 (no profiles, nodes or
  // default values).
  bool serverIsVersionOne() const { return serverVersion.value_or("") == "1"; }
  // True once this request printed a header block.
  bool headerBlockPrinted = false;

  // The values of the running request; an idle set when no request runs
  // (shell mode, tests of the lower layers).
  static RequestValues& current();

  RequestValues(const RequestValues&) = delete;
  RequestValues& operator=(const RequestValues&) = delete;

 protected:
  // A new, empty set becomes current while it lives; the set it replaced
  // becomes current again when it goes.
  RequestValues();
  virtual ~RequestValues();

 private:
  RequestValues* previous_;
};
