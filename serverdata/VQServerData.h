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
// greeting text), "usersHash", "userHash" (the user of the last user page),
// "nodesHash", "sessionsHash".
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "managerdb/VQCache.h"

// The server connection of a request; defined with the server commands.
class VQServerCommander;
// What became of one server operation (commands/ServerOperation.h).
namespace ServerOperation {
struct Outcome;
enum class Refusal;
}

// One server configuration key as the server describes it. A field is
// empty (nothing) until a reply of the server has given it.
struct ServerConfigurationKey {
  std::optional<std::string> style;
  std::optional<std::string> defaultValue;
  std::optional<std::string> value;
  std::optional<std::string> description;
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
  virtual ~VQServerData();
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

  // The server connection of this request, made on first use (later calls
  // return it without any pool traffic). Tries the remembered connection
  // ids in turn: the first that attaches is used and remembered again, a
  // busy one stays remembered, a bad one is forgotten. When none attaches
  // and at most two remain remembered, asks for a new connection, which
  // only the server-login request gets (elsewhere the transport marks the
  // connection lost and throws). Throws
  // Exception::VQServerCommander::ConnectionBusy when three remembered
  // connections are all busy, and outside the server login whenever a
  // remembered connection was busy and none attached: a busy connection is
  // not a lost one. Every exception of a new connection passes on.
  VQServerCommander& getVQServerCommander();
  // True when this request's connection was started anew (a new pool) by
  // getVQServerCommander.
  bool connectionIsNew() const { return connectionIsNew_; }
  // Ends the connection this request started anew and forgets it: says bye
  // to the server, whose session end ends the pool, and removes its id from
  // the remembered ones. Transport failures are logged, not thrown (a pool
  // that has already ended is the usual one). Does nothing when the
  // connection is not a new one.
  void dropNewConnection();

  // The remembered connection ids, in the record's order.
  std::vector<std::string> __recallConnectionIdList();
  // Remembers id (refreshing its time); "", "0" are not stored. Returns the
  // id, or "0" when nothing was stored.
  std::string __rememberConnectionId(const std::string& id);
  // Forgets id. Returns it.
  std::string __forgetConnectionId(const std::string& id);

  // Keep-alive: runs the command "nop". Returns (reply text, error text).
  std::pair<std::string, std::string> runNop();

  // The outcome of a server login.
  struct LoginOutcome {
    // 0 when the connection could not be set up.
    int reachable = 0;
    // 1 when the server account is logged in.
    int loggedIn = 0;
    std::string errorText;
  };
  // The server login of the login pages. With an empty name nothing is
  // sent: reachable is 1 when a login is recorded, loggedIn 0. Otherwise
  // gets the connection, sets the protocol up and logs in; on success
  // records the login name and the server's greeting text. Name and
  // password lose double quotes and control characters first.
  LoginOutcome login_new(const std::string& name, const std::string& password);
  // The older server login. With an empty name nothing is sent and the
  // result is the recorded login name (or ""); otherwise "1" when logged in
  // (the name is recorded) and "0" when not. Returns (result, error text).
  std::pair<std::string, std::string> login(const std::string& name, const std::string& password);
  // The server logout: says bye (unless the request found the connection
  // lost, then nothing is sent), clears the recorded login and drops the
  // connection. Returns (1, error text).
  std::pair<int, std::string> vqserver_logout();
  // The server account's level: "user", "admin", "undefined", or "" when no
  // login is recorded (then nothing is sent). Asks the server every time.
  std::string loginLevel();
  // 1 when loginLevel() is "admin", else 0.
  int isAdmin();

  // --- The session history (serverdata/VQServerDataSessions.cpp) ---
  // "sessionsHash": session id to session record, with the fields display,
  // username, remoteip, time, status, node, type, options and screensize.
  // Loads only merge: the records of the ids a reply names are replaced,
  // every other record stays until a clear or the key's lifetime (one
  // minute from the last load) ends.

  // A reply that fails by ServerOperation's one rule changes nothing
  // cached; the outcome the loaders return tells it, with the server's
  // lines.

  // Asks the server for its whole history ("history") and merges it in.
  // Every exception of the connection passes on.
  ServerOperation::Outcome loadSessionsData();
  // The same for the running sessions only; ids gets the ids of the reply
  // (none when it failed).
  ServerOperation::Outcome loadRunningSessionsData(std::vector<std::string>& ids);
  // Stores an empty history.
  void clearSessionsData();
  // Asks for the whole history; when the server gave it, the history is
  // then exactly the server's reply.
  ServerOperation::Outcome refreshSessionsData();
  // The number of cached sessions (0 when none are cached). Sends nothing.
  long long getSessionsCount();
  // One page of session ids in one of the orders of SessionOrder::ordered
  // (page from 1; 0 takes the defaults page 1, 10 a page, order 1); a
  // non-empty desc reverses the order. Loads the history first when none
  // is cached, unless the server refused it in this request.
  std::vector<std::string> getSessionsList(long long page, long long perPage, int order, const std::string& desc);
  // One page of the cached sessions of userName, and the number of them.
  // Sends nothing.
  std::pair<std::vector<std::string>, long long> getSessionsListFilterByUsername(
      const std::string& userName, long long page, long long perPage, int order, const std::string& desc);
  // The cached record of a session; an empty record when the id is empty
  // or not cached. Changes nothing.
  const CacheValue& getSessionHash(const std::string& id);

  // --- Session operations (serverdata/VQServerDataSessionOperations.cpp) ---
  // Each checks its values (ServerOperation: no double quote, no control
  // character, no backslash at the end of a quoted value, a line the
  // transport can frame; a session id by isSessionId) and sends nothing
  // when one is refused. Exceptions of the connection pass on.

  // True when id can name one session in a command line: a value that
  // ServerOperation::isSendable takes, without the "," that separates the
  // ids of a message. Every session operation checks its ids by it.
  static bool isSessionId(const std::string& id);

  // Suspends or terminates one session. On success the session's cached
  // record is dropped: the next page loads it again. An id that is no
  // session id is refused (Refusal::InvalidSessionId).
  ServerOperation::Outcome suspendSession(const std::string& id);
  ServerOperation::Outcome terminateSession(const std::string& id);
  // Sends message to the sessions of ids (joined by "," in one line), or
  // with no ids to every session. Line breaks in the message become
  // blanks. Refused when an id is no session id (Refusal::InvalidSessionId,
  // told first) or the message cannot be sent (Refusal::InvalidValue).
  ServerOperation::Outcome broadcastMessage(const std::string& message, const std::vector<std::string>& ids);
  // A log of a session: type "session", "stats" (with level "partial" or
  // "complete"), "errors" or "options"; an empty level sends none. Returns
  // (reply text, error text); the error text holds the server's failure
  // lines when the reply is a refusal (its dialogue did not run to its
  // end, or it has no log marker "VQ> 136" and fails by ServerOperation's
  // one rule), or a message key when the request was refused before
  // sending ("operation.line.too.long", "last.operation.failed").
  std::pair<std::string, std::string> get_log(const std::string& id, const std::string& type,
                                              const std::string& level);
  // A statistics graph: the PNG bytes the server sends in Base64 after its
  // reply 310, the reply text unchanged when it holds no image, or "ERROR"
  // when the request failed or was refused (any reply other than 310, a
  // 593 among them, whatever follows it). size is only logged.
  std::string getImage(const std::string& context, const std::string& timeframe, const std::string& hostNode,
                       const std::string& timestamp, const std::string& size);

  // The server configuration keys, filled within one request.
  std::map<std::string, ServerConfigurationKey> confKey;

  // --- Users and nodes (serverdata/VQServerDataUsers.cpp) ---
  // The user list: user name to user record, with the fields username,
  // uid, gid, homedirectory, defaultshell, gecos, expire, vqpwd, vqusr,
  // access and system ("1" when the server reports no system account,
  // User ID "na"). The node list: node name to node record, with the fields
  // Node, Connection and Status. The cache record keeps each list as the
  // server's table ("usersHash" and "nodesHash", field "reply"), which a
  // request reads into records on first use: a list of thousands of users
  // costs little to keep. A load replaces the cached list only when the
  // reply held at least one row; a load whose reply fails by
  // ServerOperation's one rule changes nothing cached, and its outcome
  // tells it.

  // Asks the server for every user ("userlist").
  ServerOperation::Outcome loadUsersData();
  // Asks for one user ("userlist --username"); the reply's row is kept as
  // "userHash", beside the user list, which stays as it is. A refused
  // reply leaves "userHash" as it was. Nothing is sent for a name that
  // cannot stand in a command line (the outcome is then a refusal).
  ServerOperation::Outcome loadSingleUserData(const std::string& userName);
  // Asks for every node ("nodelist").
  ServerOperation::Outcome loadNodesData();
  // Store an empty list.
  void clearUsersData();
  void clearNodesData();
  // Asks for every user; when the server gave them, the list is then
  // exactly what it reported, empty included.
  ServerOperation::Outcome refreshUsersData();
  // Asks for every node; when the server gave them, the list is then
  // exactly what it reported, empty included.
  ServerOperation::Outcome refreshNodesData();
  // One page of names (page from 1, perPage, order, desc: 0 and "" take
  // the defaults page 1, 10 a page, order 1, ascending). Users by order
  // 1 name, 2 uid, 3 homedirectory, any other: name; nodes by 1 name,
  // 2 Connection, 3 Status, any other Node. Comparisons are bytewise;
  // equal keys keep name order. A non-empty desc reverses the list. An
  // empty list is refreshed from the server and its names are taken in
  // name order (not when the server refused that list in this request).
  std::vector<std::string> getUsersList(long long page, long long perPage, int order, const std::string& desc);
  std::vector<std::string> getNodesList(long long page, long long perPage, int order, const std::string& desc);
  // The number of cached users or nodes (0 when none are cached).
  long long getUsersCount();
  long long getNodesCount();
  // The cached record of a user; an empty record for an empty name or one
  // the server does not know. An unknown name reloads the user list once
  // in a request; the lookup itself adds nothing to the cache.
  const CacheValue& getUserHash(const std::string& userName);
  // The record of userName as the last loadSingleUserData gave it
  // ("userHash"); an empty record when that load gave no such user. Sends
  // nothing.
  const CacheValue& getSingleUserHash(const std::string& userName);
  // The cached record of a node (the node list is loaded first when none
  // is cached); an empty record for an empty or unknown name.
  const CacheValue& getNodeHash(const std::string& nodeName);
  // Refreshes the node list and returns its names in ascending order, each
  // followed by "," ("" when there are none).
  std::string get_available_host_list();

  // --- User and node operations (serverdata/VQServerDataUserOperations.cpp) ---
  // Each checks its values (ServerOperation: no double quote, no control
  // character, no backslash at the end of a quoted value, a line the
  // transport can frame) and sends nothing when one is refused. Passwords
  // are answers to prompts: a backslash in them is sent as typed. After a command that was sent the affected list is
  // refreshed, whatever the reply said. Exceptions of the connection pass
  // on.

  // Adds a server user with a VQ password; addToSystem also makes the
  // system account, createHome its home directory.
  ServerOperation::Outcome addUser(const std::string& userName, const std::string& password, bool addToSystem,
                                   bool createHome);
  // Deletes a user. removal: "fromVQ", "fromSystem" or
  // "fromSystemButRetainPassword" (tested as texts inside it); deleteHome
  // "yes" removes the home directory with the system account.
  ServerOperation::Outcome delUser(const std::string& userName, const std::string& removal,
                                   const std::string& deleteHome);
  ServerOperation::Outcome enableUser(const std::string& userName);
  ServerOperation::Outcome disableUser(const std::string& userName);
  // Changes a user's VQ password (and the system password when
  // setToSystemToo is true). An administrator account gives the new
  // password only; any other account answers with currentPassword first.
  // changeUserPassword refreshes the user list afterwards,
  // changeAccountPassword does not.
  ServerOperation::Outcome changeAccountPassword(const std::string& userName, const std::string& newPassword,
                                                 const std::string& setToSystemToo,
                                                 const std::string& currentPassword);
  ServerOperation::Outcome changeUserPassword(const std::string& userName, const std::string& newPassword,
                                              const std::string& currentPassword,
                                              const std::string& setToSystemToo);
  ServerOperation::Outcome addNode(const std::string& host, const std::string& port,
                                   const std::string& connectionType);
  ServerOperation::Outcome startNode(const std::string& node);
  ServerOperation::Outcome stopNode(const std::string& node);
  ServerOperation::Outcome delNode(const std::string& node);

  // --- Server configuration keys (serverdata/VQServerDataConfiguration.cpp) ---
  // Values are read from the server at most once per request: confKey is
  // the request's memo. Exceptions of the connection pass on.

  // The key names of the server ("listkeys"), in reply order; records
  // each key's style and default.
  std::vector<std::string> get_confKey_list();
  // A key record: key, style, type (the style), default, value, desc; the
  // value and description are asked for when not known yet.
  std::map<std::string, std::string> get_conf_hashref(const std::string& key);
  // The current value of a key, or nothing when the server lists no such
  // key. Asks the server ("listkeyvalues") only when this request has not
  // read the values yet.
  std::optional<std::string> get_confValue(const std::string& key);
  // Reads every current value from the server now into confKey and
  // returns "". With "node": returns the raw reply of "nodelistkeyvalues"
  // instead and leaves the key table alone.
  std::string sync_confValues(const std::string& whois = "");
  // The default value of a key as the server gives it
  // ("getdefaultkeyvalue"): the Value of the row of that key; nothing when
  // there is no such row, the request failed or the server's major
  // version is 1 (nothing is sent then). Recorded as the key's default;
  // the current value stays as it was.
  std::optional<std::string> get_default_confValue(const std::string& key);
  // Sets a key's value ("setkeyvalue"). On success the memo holds the new
  // value; after a failure the values are read again when next asked.
  ServerOperation::Outcome set_confValue(const std::string& key, const std::string& value);
  // Why set_confValue would send nothing for key and value: a double quote
  // or a control character in either, or a line too long to frame; None
  // when it would send.
  static ServerOperation::Refusal confValueRefusal(const std::string& key, const std::string& value);
  // The description of a key, asked for ("listkeydescriptions") only when
  // this request has not read the descriptions yet; nothing when the
  // server lists no such key. With "node": the raw reply of
  // "nodelistkeydescriptions".
  std::optional<std::string> get_confDesc(const std::string& key, const std::string& whois = "");

  // --- Profile rules (serverdata/VQServerDataProfiles.cpp) ---
  // The profile of the system is "__system__" to the pages; its rules are
  // listed under the name "VQ system".

  // The rule listing of a user ("rulelist --user"), or of the system for
  // the name "VQ system" ("rulelist --system").
  ServerOperation::Outcome get_user_profiles(const std::string& userName);
  // The outcome of a rule change: the message ("<profile> has been
  // deleted", "<profile> has been updated" or "Operation Failed", where
  // the profile is "System profile" for "__system__" and "Profile for
  // user <name>" otherwise) and, for a failure, the server's words: its
  // first failure line up to the next one or the end of the reply.
  struct ProfileChange {
    std::string message;
    std::string errorText;
  };
  // Deletes every rule of a profile (operation word "ruledel").
  ProfileChange delete_user_profile(const std::string& operation, const std::string& userName);
  // Adds or replaces one rule (operation word "ruleadd"). The script rule
  // carries the script path as its value ("0" for none); ruleValue is then
  // only logged.
  ProfileChange set_user_profiles_script(const std::string& operation, const std::string& userName,
                                         const std::string& scriptPath, const std::string& ruleValue);
  ProfileChange set_user_profiles_session(const std::string& operation, const std::string& userName,
                                          const std::string& session, const std::string& ruleValue);
  ProfileChange set_user_profiles_service(const std::string& operation, const std::string& userName,
                                          const std::string& service, const std::string& ruleValue);
  ProfileChange set_user_profiles_node(const std::string& operation, const std::string& userName,
                                       const std::string& node, const std::string& ruleValue);
  ProfileChange set_user_profiles_feature(const std::string& operation, const std::string& userName,
                                          const std::string& feature, const std::string& ruleValue);
  // Why adding the rule kind ("session", "service", "node" or "feature")
  // name = value to the profile of userName would send nothing: a double
  // quote or a control character, or a line too long to frame; None when
  // it would send. The script rule is the session rule "unix-script" whose
  // value is the path ("0" for none).
  static ServerOperation::Refusal ruleRefusal(const std::string& userName, const std::string& kind,
                                              const std::string& name, const std::string& value);

  // The login name recorded for this browser session, host and port ("" when
  // none). Sends nothing to the server.
  std::string isLoggedIn();

  // Deletes the cache record (its row goes when the request ends) and tears
  // down a connection that this object holds in this request.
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

 protected:
  // Makes the connection of id ("0" for a new one) and returns the pool's
  // connection id. The command layer's exceptions pass on; the field
  // stays empty then. Tests replace it to script attach outcomes.
  virtual std::string __connectVQServerCommander(const std::string& id);
  // Steps of getVQServerCommander after its first: choose, attach or start
  // the connection of this request.
  void chooseConnection();

 private:
  VQCache cache_;
  std::shared_ptr<VQServerCommander> commander_;
  bool connectionIsNew_ = false;
  // The user and node lists of this request by cache key, read from the
  // cache record on first use.
  const CacheValue::Map* cachedList(const char* key);
  // Makes records the list of key, kept in the cache record as reply.
  void storeList(const char* key, CacheValue::Map records, const std::string& reply);
  // Asks for the whole list of key with command; on success stores the
  // rows, even none when evenEmpty; on a refusal sets refused.
  ServerOperation::Outcome loadWholeList(const char* key, const char* command, bool evenEmpty, bool& refused);
  // The user list through loadWholeList; notes that it was read.
  ServerOperation::Outcome loadUserList(bool evenEmpty);
  std::map<std::string, CacheValue::Map, std::less<>> lists_;
  // This request read every configuration value, every description, the
  // whole user list.
  bool confValuesRead_ = false;
  bool confDescriptionsRead_ = false;
  bool usersLoaded_ = false;
  // The server refused the whole user list, the node list, the whole
  // history, in this request: they are not asked for again.
  bool usersRefused_ = false;
  bool nodesRefused_ = false;
  bool historyRefused_ = false;
  std::string host_;
  long long port_ = 22;
  std::string sessionId_;
};
