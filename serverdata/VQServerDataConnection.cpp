// The server connection of a data object: which remembered connection a
// request attaches to, when a new one is started, and the server login,
// logout and level that run over it.
#include <charconv>
#include <cstdlib>
#include <ctime>

#include "commands/Exception/VQServerCommanderExceptions.h"
#include "commands/VQServerCommander.h"
#include "link/ServerVersion.h"
#include "managerdb/SessionStore.h"
#include "serverdata/VQServerData.h"
#include "startup/ConfigStore.h"
#include "startup/RequestValues.h"
#include "startup/TextFields.h"
#include "startup/VIVerezidLog.h"

namespace {

constexpr const char* kModule = "VQServerData";
// Cache key of the map from each connection id to its {time_created} record.
constexpr const char* kConnections = "rhConnections";
// Remembered connections per server cache record.
constexpr std::size_t kMaxConnections = 3;
// A remembered connection's time is refreshed once it is this old
// (seconds), like a record's access time: nothing reads it, and refreshing
// it on every attach wrote the server record back on every server page.
constexpr long long kRememberedTimeRefresh = SessionStore::kAccessTimeRefresh;

// True when entry holds a time_created that is less than
// kRememberedTimeRefresh old (and not in the future).
bool rememberedRecently(const CacheValue& entry, long long now) {
  const CacheValue* stored = entry.find("time_created");
  // A missing or non-text time counts as not recent, which makes the caller write the entry again.
  if (!stored || !stored->isText()) return false;
  const std::string& text = stored->text();
  long long time = 0;
  // The whole text must parse as a number: "12x" or "" fail here and so count as not recent.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), time);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  // With now at 1000 and a refresh interval R, a stored time of 1000-R+1 is recent and 1000-R is
  // not. A time later than now is never recent.
  return time <= now && now - time < kRememberedTimeRefresh;
}

void log(const std::string& text, const char* level) { VIVerezidLog::log(text, level, kModule); }

using TextFields::isTrue;

// Only the operation named Server_Only_Login may open a connection beside one that another request
// holds.
bool isServerLogin() { return RequestValues::current().executingOperation.value_or("") == "Server_Only_Login"; }

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  // The items are separated by blanks, with no blank before the first one.
  for (const std::string& item : items) text += (text.empty() ? "" : " ") + item;
  return text;
}

std::string withoutLineBreaks(std::string text) {
  // CR and LF are removed so the version text fits in a single environment value.
  std::erase_if(text, [](char c) { return c == '\n' || c == '\r'; });
  return text;
}

}  // namespace

// Ids come back in the map's iteration order. A missing entry, or one that is not a map, gives an
// empty list.
std::vector<std::string> VQServerData::__recallConnectionIdList() {
  std::vector<std::string> ids;
  if (const CacheValue* entry = cache_.retrieve(kConnections))
    if (const CacheValue::Map* map = entry->asMap())
      for (const auto& [id, value] : *map) ids.push_back(id);
  log("__recallConnectionIdList: retrieved connection ids: [" + joined(ids) + "] ", "DEBUG");
  return ids;
}

std::string VQServerData::__rememberConnectionId(const std::string& id) {
  // Empty ids and "0" are not stored, and "0" is returned in their place. "0" is also the id that
  // asks __connectVQServerCommander for a new connection.
  if (id.empty() || id == "0") {
    log("__rememberConnectionId: not storing connection id '" + id + "'", "DEBUG");
    return "0";
  }
  const long long now = std::time(nullptr);
  const CacheValue* stored = cache_.retrieve(kConnections);
  if (stored && stored->isMap())
    if (const CacheValue* known = stored->find(id); known && rememberedRecently(*known, now)) return id;
  CacheValue connections;
  // The existing entries are copied so that only this id's record is added or replaced.
  if (stored && stored->isMap()) connections = *stored;
  connections[id] = CacheValue::Map{{"time_created", std::to_string(now)}};
  cache_.store(kConnections, std::move(connections));
  return id;
}

std::string VQServerData::__forgetConnectionId(const std::string& id) {
  log("__forgetConnectionId: forgetting connection id '" + id + "' ", "DEBUG");
  // Starts from an empty map when nothing usable is stored, so that map() and erase work and the
  // stored value is always a map.
  CacheValue connections = CacheValue::Map{};
  if (const CacheValue* stored = cache_.retrieve(kConnections); stored && stored->isMap()) connections = *stored;
  connections.map().erase(id);
  cache_.store(kConnections, std::move(connections));
  return id;
}

std::string VQServerData::__connectVQServerCommander(const std::string& id) {
  // The previous commander is released before the new one is built.
  commander_.reset();
  auto made = std::make_shared<VQServerCommander>(host_, std::to_string(port_), id);
  commander_ = std::move(made);
  // The returned id can differ from the requested one; "0" asks for a new connection and gets that
  // connection's own id.
  return commander_->getConnectionId();
}

VQServerCommander& VQServerData::getVQServerCommander() {
  // Connects lazily on first use. chooseConnection either sets commander_ or throws, so the throw
  // below covers the case where neither happened.
  if (!commander_) chooseConnection();
  if (!commander_) throw Exception::Error("getVQServerCommander(): no server connection was made");
  return *commander_;
}

// Tries the remembered ids in order and stops at the first that attaches. Only when none attaches
// does it start a new connection.
void VQServerData::chooseConnection() {
  connectionIsNew_ = false;
  bool nothingAttached = true;
  bool sawBusy = false;
  for (const std::string& id : __recallConnectionIdList()) {
    // The loop ends after the first success, or at an empty or "0" id.
    if (!nothingAttached || id.empty() || id == "0") break;
    std::string error;
    try {
      __rememberConnectionId(__connectVQServerCommander(id));
      nothingAttached = false;
    } catch (const Exception::VQServerCommander::ConnectionBusy& busy) {
      error = busy.toString();
      sawBusy = true;
    } catch (const Exception::VQServerCommander::ConnectionBad& bad) {
      error = bad.toString();
      __forgetConnectionId(id);
    }
    // Only failed attempts are logged.
    if (nothingAttached) log("getVQServerCommander(): error:'" + error + "'", "ERROR");
  }
  if (!nothingAttached) return;

  // Read again because the ConnectionBad handling may have removed ids.
  const std::vector<std::string> remaining = __recallConnectionIdList();
  // When three or more ids are still remembered and none of them attached, no further connection
  // is opened.
  if (remaining.size() >= kMaxConnections)
    throw Exception::VQServerCommander::ConnectionBusy(
        5000, "all connections are busy, reached the maximum connection number ");
  // Another request holds the connection: it is busy, not lost. Only the
  // server login may start a connection of its own beside it.
  if (sawBusy && !isServerLogin())
    throw Exception::VQServerCommander::ConnectionBusy(
        5000, "the connection is in use by another request, try again in a moment ");
  log("getVQServerCommander(): creating new connection ", "DEBUG");
  // A new connection's id is remembered, and connectionIsNew_ lets dropNewConnection undo it
  // later.
  const std::string id = __rememberConnectionId(__connectVQServerCommander("0"));
  connectionIsNew_ = true;
  // The new pool takes the host's new process cookie; pools remembered
  // beside it were started with another one and can no longer be spoken to.
  for (const std::string& other : remaining)
    if (other != id) __forgetConnectionId(other);
}

// Only a connection that chooseConnection started new is closed; an attached remembered connection
// is left open.
void VQServerData::dropNewConnection() {
  if (!connectionIsNew_ || !commander_) return;
  const std::string id = commander_->getConnectionId();
  try {
    // A failed bye is only logged; the connection is still dropped and forgotten.
    commander_->exec("bye");
  } catch (const Exception::Common& failure) {
    log("dropNewConnection(): bye not sent to connection '" + id + "': " + failure.toString(), "WARNING");
  }
  commander_.reset();
  connectionIsNew_ = false;
  __forgetConnectionId(id);
}

std::pair<std::string, std::string> VQServerData::runNop() {
  // The host shown in this log line is read from the configuration, not from host_.
  log("runNop(): Going to run nop for server: " + CONFIG.get("vqserver.host"), "DEBUG");
  VQServerCommander& connection = getVQServerCommander();
  connection.exec("nop");
  return {connection.getResult().value_or(""), ""};
}

VQServerData::LoginOutcome VQServerData::login_new(const std::string& name, const std::string& password) {
  const std::string user = __escape(name);
  const std::string secret = __escape(password);
  // Without a user name no login is tried: reachable mirrors the current login state and loggedIn
  // stays 0.
  if (!isTrue(user)) return {isTrue(isLoggedIn()) ? 1 : 0, 0, ""};

  LoginOutcome outcome{1, 0, ""};
  // The first element tells whether the session was set up, the second whether the user got in.
  const auto [setUp, loggedIn] = getVQServerCommander().login(user, secret);
  // A session that was not set up counts as unreachable. One that was set up without a login keeps
  // reachable at 1 and loggedIn at 0.
  if (!setUp) {
    outcome.reachable = 0;
  } else if (!loggedIn) {
    log("VQ server is reachable", "DEBUG");
  } else {
    // The user and the server version description are cached only after a successful login;
    // vqserver_logout reads the version back.
    cache_.store("loginHash", CacheValue::Map{{"login", user}});
    cache_.store("ServerVersion", CacheValue::Map{{"SERVER_VERSION", ServerVersion::description().value_or("")}});
    outcome.loggedIn = 1;
  }
  log("VQ server is reachable: " + std::to_string(outcome.reachable) +
          "; Connection is loggedIn: " + std::to_string(outcome.loggedIn),
      "DEBUG");
  return outcome;
}

std::pair<std::string, std::string> VQServerData::login(const std::string& name, const std::string& password) {
  const std::string user = __escape(name);
  const std::string secret = __escape(password);
  // Without a user name, the current login state is returned as it is.
  if (!isTrue(user)) return {isLoggedIn(), ""};
  // Only a second value of exactly 1 counts as logged in. Unlike login_new, this does not cache
  // the server version.
  if (getVQServerCommander().login(user, secret).second != 1) return {"0", ""};
  cache_.store("loginHash", CacheValue::Map{{"login", user}});
  return {"1", ""};
}

std::pair<int, std::string> VQServerData::vqserver_logout() {
  // A lost connection is not asked for again: nothing can be sent to it.
  if (!RequestValues::current().connectionLost) {
    VQServerCommander& connection = getVQServerCommander();
    log("Starting logout procedure from VQ Server", "DEBUG");
    connection.logout_bye();
    connection.finish();
  }
  // The login is blanked rather than removed from the cache.
  cache_.store("loginHash", CacheValue::Map{{"login", ""}});
  // With the commander dropped, the next getVQServerCommander call chooses a connection again.
  commander_.reset();
  connectionIsNew_ = false;
  std::string version;
  if (const CacheValue* entry = cache_.retrieve("ServerVersion"))
    if (const CacheValue* field = entry->find("SERVER_VERSION")) version = field->text();
  // Exports the version cached at login, or the empty string when none was cached, overwriting any
  // earlier value.
  setenv("CURRENT_SERVER_VERSION_DESCRIPTION", withoutLineBreaks(version).c_str(), 1);
  return {1, ""};
}

std::string VQServerData::loginLevel() {
  // When not logged in, the result is "" and the server is not asked.
  if (!isTrue(isLoggedIn())) return "";
  log("loginLevel(): asking the server for the level of the account", "DEBUG");
  VQServerCommander& connection = getVQServerCommander();
  connection.exec("userlevel");
  const std::string reply = connection.getResult().value_or("");
  log("loginLevel(): the server answered", "DEBUG");
  log("result is: [" + reply + "]", "DEBUG");
  // "user" is tested before "admin", and a reply holding neither gives "undefined".
  if (reply.find("Level: user") != std::string::npos) return "user";
  if (reply.find("Level: admin") != std::string::npos) return "admin";
  return "undefined";
}

int VQServerData::isAdmin() { return loginLevel() == "admin" ? 1 : 0; }
