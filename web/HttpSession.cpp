/*
 * Keeps the request's browser-session state in three file-level variables: the open
 * BrowserSession, the id to hand to the browser, and an id issued by a login. getSessionId fixes
 * the id and HTTPSessionInit locks it, opens the store and creates the session. issueNewSessionId
 * may later move the session to a new id. HTTPSessionClose destroys the session, writes the
 * records back and releases the locks.
 */
#include "web/HttpSession.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "managerdb/DatabaseBootstrap.h"
#include "managerdb/SessionLock.h"
#include "managerdb/SessionPurge.h"
#include "managerdb/SessionStore.h"
#include "startup/ConfigStore.h"
#include "startup/Exception/Exceptions.h"
#include "startup/Random.h"
#include "startup/VIVerezidLog.h"

namespace Main {
namespace {

// Both the check of a cookie's value and the generator of new ids use this length.
constexpr std::size_t kIdLength = 32;

std::unique_ptr<BrowserSession> currentSession;
// Filled either by getSessionId for a browser without a usable cookie or by issueNewSessionId.
// Cleared after a failed write-back.
std::optional<std::string> issuedId;  // handed to the browser by this response
// Empty until the first issueNewSessionId call of the request, which lets later calls return the
// same id.
std::string newId;                    // issued by a login in this request

bool isIdCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string trimmed(const std::string& text) {
  std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return "";
  std::size_t end = text.find_last_not_of(" \t");
  return text.substr(start, end - start + 1);
}

bool containsNoCase(const std::string& text, const std::string& word) {
  std::string lower;
  for (char c : text) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return lower.find(word) != std::string::npos;
}

}  // namespace

std::string sessionIdFromCookie(const std::string& header) {
  std::size_t start = 0;
  // The "<=" lets a final empty part after a trailing ";" be examined too. The first valid
  // CGISESSID wins; one whose value is too short is skipped and the search goes on.
  while (start <= header.size()) {
    std::size_t end = header.find(';', start);
    std::string cookie = trimmed(header.substr(start, end == std::string::npos ? std::string::npos
                                                                               : end - start));
    std::size_t eq = cookie.find('=');
    if (eq != std::string::npos && cookie.compare(0, eq, "CGISESSID") == 0) {
      std::string value = cookie.substr(eq + 1);
      if (value.size() >= kIdLength &&
          std::all_of(value.begin(), value.begin() + kIdLength, isIdCharacter))
        return value.substr(0, kIdLength);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return "";
}

std::string random_SessionId_Generator() {
  return Random::fromAlphabet(Random::kAlphanumerics, kIdLength);
}

std::string getSessionId() {
  const char* header = std::getenv("HTTP_COOKIE");
  VIVerezidLog::log(std::string("HTTP_COOKIE ") + (header ? header : ""), "COOKIE");
  std::string id = sessionIdFromCookie(header ? header : "");
  // The chained assignment makes the new id both the one returned and the one the response hands
  // out.
  if (id.empty()) issuedId = id = random_SessionId_Generator();
  CONFIG.define("CGI::SessionId", id);
  return id;
}

BrowserSession& HTTPSessionInit() {
  const std::string method = CONFIG.get("CGI::Session.method");
  // "file" is tested first, so a method naming both stores is treated as file.
  const bool file = containsNoCase(method, "file");
  const bool sql = !file && containsNoCase(method, "sql");
  if (!file && !sql)
    throw Exception::Error("Wrong session storage method defined in config: '" + method + "'");
  const std::string id = getSessionId();
  SessionLock::acquire(id);
  if (sql) ManagerDB::DBSessionInit();
  // The store is absent for the file method, so this step is skipped then.
  if (SessionStore* store = SessionStore::current()) store->setBrowserSession(id);
  currentSession = std::make_unique<BrowserSession>();
  return *currentSession;
}

BrowserSession* HTTPSession() { return currentSession.get(); }

std::string issueNewSessionId() {
  if (!newId.empty()) return newId;
  newId = random_SessionId_Generator();
  SessionLock::acquireAlso(newId);
  if (SessionStore* store = SessionStore::current()) store->moveBrowserSession(newId);
  issuedId = newId;
  VIVerezidLog::log("Browser session '" + CONFIG.get("CGI::SessionId") + "' gets a new id", "INFO");
  return newId;
}

std::optional<std::string> issuedSessionId() { return issuedId; }

SessionStore::WriteBack HTTPSessionClose() {
  currentSession.reset();
  SessionStore::WriteBack result = SessionStore::WriteBack::Stored;
  // Without a store the result stays Stored.
  if (SessionStore* store = SessionStore::current()) result = store->writeBack();
  SessionLock::release();
  if (result == SessionStore::WriteBack::Failed) issuedId.reset();
  return result;
}

void purgeIdleBrowserSessions() {
  // Does nothing when no session store is open.
  if (SessionStore* store = SessionStore::current()) SessionPurge::runIfDue(*store, SessionStore::now());
}

}  // namespace Main
