#pragma once
// The browser-session id of a request and the request's browser session:
// opened after the identity step, closed at the end of the request, when
// the cache records are written back and the browser-session lock is given
// back.
#include <optional>
#include <string>

#include "managerdb/SessionStore.h"
#include "web/BrowserSession.h"

namespace Main {

// The browser-session id: the value of the cookie named exactly CGISESSID
// when it begins with 32 letters, digits or "_" (those 32 are taken), else a
// new one, which the response then hands to the browser. Stored in
// CGI::SessionId.
std::string getSessionId();

// The id in a Cookie header, or "" when it carries none.
std::string sessionIdFromCookie(const std::string& header);

// A new browser-session id: 32 random letters and digits.
std::string random_SessionId_Generator();

// Opens the browser session as CGI::Session.method says: fixes the
// browser-session id, takes its lock, opens the session database
// (DBSessionInit) for the SQL method. Throws Exception::Error "Wrong session
// storage method defined in config: '<method>'" for a method that names
// neither store.
BrowserSession& HTTPSessionInit();

// The request's browser session; nullptr before HTTPSessionInit.
BrowserSession* HTTPSession();

// Gives the browser session a new id (a console login, or a server login
// without one, so that an id planted in a browser never becomes a logged-in
// one): takes the new id's lock while the old one is held, and has the
// write-back move every record of the browser session to the new id and
// retire the old one. The objects of the request keep working under the old
// id (CGI::SessionId). Returns the new id; later calls return the same.
std::string issueNewSessionId();

// The id that this response hands to the browser (CURRENT_SESSIONID, which
// the page sets as its cookie): a new one issued by a login or made for a
// browser that brought none. Nothing for every other response, so that a
// page of an old or unknown id never touches the cookie.
std::optional<std::string> issuedSessionId();

// The end of the request: closes the browser session, writes the cache
// records back and gives the browser-session locks back after the commit.
// After a failed write-back no new id is handed out. Safe to call more than
// once.
SessionStore::WriteBack HTTPSessionClose();

// After the response: removes browser sessions that were idle for 30 days,
// when that is due (at most once an hour). Failures are only logged.
void purgeIdleBrowserSessions();

}  // namespace Main
