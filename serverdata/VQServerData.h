#pragma once
// A request's view of one VQ server: the server's cache record (what the
// console knows of it for this browser session), the server connection of
// this request, and the server's host and port. One object per server host
// and request, made by the request's pools.
//
// The manager data object is a VQServerData too, for the pseudo host
// "VIVerezid-" + the console's host: it never connects and only carries the
// manager cache record (serverdata/ManagerRecordKeys.h).
//
// Server cache record entries: "rhConnections" (remembered connection ids),
// "loginHash" (field login), "ServerVersion" (field SERVER_VERSION, the
// greeting text), "usersHash", "nodesHash", "sessionsHash".
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "managerdb/VQCache.h"

// The server connection of a request; defined with the server commands.
class VQServerCommander;

// One server configuration key as the server describes it.
struct ServerConfigurationKey {
  std::string style;
  std::string defaultValue;
  std::string value;
  std::string description;
};

class VQServerData {
 public:
  // Opens the cache record "vq_" + sessionId + "_" + host + "_" + port,
  // where port is the integer value of the port text (22 when it is empty,
  // 0 when it is no number) and sessionId is "0" when empty. The host field
  // falls back to vqserver.host, then "127.0.0.1"; the port field to
  // vqserver.port, then 22. Throws Exception::Error when the session
  // database is not open.
  VQServerData(const std::string& host, const std::string& port, const std::string& sessionId);
  ~VQServerData();
  VQServerData(const VQServerData&) = delete;
  VQServerData& operator=(const VQServerData&) = delete;

  // The cache record; other parts read and store its entries directly.
  VQCache& cache() { return cache_; }
  const std::string& recordId() const { return cache_.id(); }
  const std::string& host() const { return host_; }
  long long port() const { return port_; }
  const std::string& sessionId() const { return sessionId_; }

  // The server connection of this request, or nullptr.
  VQServerCommander* commander() const { return commander_.get(); }
  void setCommander(std::shared_ptr<VQServerCommander> commander) { commander_ = std::move(commander); }

  // The server configuration keys, filled within one request.
  std::map<std::string, ServerConfigurationKey> confKey;

  // The login name recorded for this browser session, host and port ("" when
  // none). Sends nothing to the server.
  std::string isLoggedIn();

  // Deletes the cache record (its row goes when the request ends).
  void deleteSession();

  // The manager logout, called on the manager data object: clears the
  // manager login (keeping its entry) and empties the server list of
  // managerUserName (the browser session's viverezid_userName; nothing
  // happens there when it is absent). Sends nothing. Returns 1.
  int viverezid_logout(const std::optional<std::string>& managerUserName);

  // A value for a server command line or a prompt: without double quotes,
  // line feeds, carriage returns, NUL and the other control characters.
  // "" and "0" are returned unchanged.
  static std::string __escape(std::string_view value);

 private:
  VQCache cache_;
  std::shared_ptr<VQServerCommander> commander_;
  std::string host_;
  long long port_ = 22;
  std::string sessionId_;
};
