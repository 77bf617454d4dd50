#pragma once
// The browser-session id of a request and the request's browser session:
// opened after the identity step, closed at the end of the request, when
// the cache records are written back and the browser-session lock is given
// back.
#include <string>

#include "web/BrowserSession.h"

namespace Main {

// The browser-session id: the value of the cookie named exactly CGISESSID
// when it begins with 32 letters, digits or "_" (those 32 are taken), else a
// new one. Stored in CGI::SessionId.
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

// The end of the request: closes the browser session, writes the cache
// records back and gives the browser-session lock back. Safe to call more
// than once.
void HTTPSessionClose();

}  // namespace Main
