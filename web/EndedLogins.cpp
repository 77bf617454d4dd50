#include "web/EndedLogins.h"

#include <optional>

#include "link/LinkTimings.h"
#include "managerdb/LoginRevocation.h"
#include "managerdb/RecordFields.h"
#include "managerdb/SessionStore.h"
#include "serverdata/ManagerRecordKeys.h"
#include "startup/ConfigStore.h"
#include "startup/Exception/Exceptions.h"
#include "startup/RequestValues.h"
#include "startup/TextFields.h"
#include "startup/VIVerezidLog.h"
#include "web/RequestContext.h"
#include "web/WorkingHost.h"

namespace Main {
namespace {

void log(const std::string& text, const char* level) { VIVerezidLog::log(text, level, "EndedLogins"); }

Database& sessionDatabase() {
  SessionStore* store = SessionStore::current();
  if (!store) throw SessionStore::Unreadable("The session database is not open: logins cannot be checked");
  return store->database();
}

// The stored generation of name.
long long currentGeneration(const std::string& name) {
  Database& db = sessionDatabase();
  if (std::optional<long long> generation = LoginRevocation::generation(db, name)) return *generation;
  throw SessionStore::Unreadable("Cannot read the logins of manager user '" + name + "' from '" + db.path() +
                                 "': " + db.errorText());
}

// The generation a login entry recorded: 0 for none; nothing for a text
// that is no generation (a login that counts as ended).
std::optional<long long> recordedGeneration(const CacheValue* login) {
  const std::optional<std::string> text = RecordFields::field(login, "generation");
  if (!text) return 0;
  if (text->empty() || text->size() > 18 || text->find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoll(*text);
}

// Says bye to the working server, whose host is host, when this browser
// session is logged in to it; then forgets it: its cache record goes.
void logOutOfServer(BrowserSession& session, const std::string& host) {
  VQServerData& server = Actions::getVQServerData(session);
  if (TextFields::isTrue(server.isLoggedIn())) {
    RequestValues& request = RequestValues::current();
    try {
      const LinkTimings::ShorterReplyDeadline deadline(kEndedLoginByeDeadline);
      server.vqserver_logout();
      log("Logged out from VQ server " + host + ": the console login ended", "INFO");
    } catch (const Exception::Common& failure) {
      // Nothing else can be done for it: its pool ends by itself once idle.
      // The page is the login form, not the lost-connection road.
      request.connectionLost = false;
      log("Cannot say bye to VQ server " + host + " (" + failure.toString() + "); it is forgotten", "ERROR");
    }
  }
  server.deleteSession();
}

// Ends every login of name made so far (see changeEndingLogins); changeMade
// says whether the change was made already.
void endLoginsOf(const std::string& name, bool keepOwn, bool changeMade) {
  Database& db = sessionDatabase();
  const std::optional<long long> generation = LoginRevocation::advance(db, name);
  if (!generation && !changeMade)
    throw Exception::Error("The logins of manager user '" + name + "' in other browser sessions cannot be ended; "
                           "the user was not changed: " + db.errorText());
  if (!generation)
    throw Exception::Error("The change of manager user '" + name + "' is made, but its logins in other browser "
                           "sessions could not be ended: " + db.errorText());
  log("Every login of manager user '" + name + "' made so far is ended (generation " +
          std::to_string(*generation) + ")",
      "INFO");
  if (!keepOwn) return;
  // This browser session's own login goes on only when this change is the
  // one that came after it.
  CacheValue* login = Actions::getManagerData().cache().retrieve(ManagerRecord::kLogin);
  if (!login || !login->isMap() || RecordFields::text(login, "username") != name) return;
  const std::optional<long long> own = recordedGeneration(login);
  if (own && *own + 1 == *generation) (*login)["generation"] = std::to_string(*generation);
}

}  // namespace

std::string loginGeneration(const std::string& name) { return std::to_string(currentGeneration(name)); }

bool loginWasEnded(const CacheValue* login) {
  if (!TextFields::isTrue(RecordFields::field(login, "userislogged")) ||
      TextFields::isTrue(RecordFields::field(login, "user_is_guest")))
    return false;
  return recordedGeneration(login) != currentGeneration(RecordFields::text(login, "username"));
}

void endLogin(BrowserSession& session, const std::string& userName) {
  log("The login of manager user '" + userName + "' in browser session '" + CONFIG.get("CGI::SessionId") +
          "' was ended by a change of the user; logging out",
      "INFO");
  VQServerData& manager = Actions::getManagerData();
  // The bye of each server goes before the manager record, which holds
  // the process cookies.
  forEachConnectedServer(manager.cache().retrieve(ManagerRecord::kConnectedServers),
                         [&](const std::string& host) { logOutOfServer(session, host); });
  manager.deleteSession();
  session.setParam("userIsLogged", "0");
  for (const char* name : {"viverezid_userName", "userIsVIVerezidAdmin", "userProfile", "user_is_guest",
                           "Connected_Hosts_List", "ALL_CONNECTED_SERVERS_NAME", "ALL_CONNECTED_SERVERS_VERSION",
                           "vqserver.login"})
    session.setParam(name, std::nullopt);
}

bool changeEndingLogins(const std::string& name, bool keepOwn, const std::function<bool()>& change) {
  endLoginsOf(name, keepOwn, false);
  if (!change()) return false;
  endLoginsOf(name, keepOwn, true);
  return true;
}

}  // namespace Main
