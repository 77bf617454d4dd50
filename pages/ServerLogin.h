#pragma once
// Logging in to a VQ server from the console: the login form's action,
// which alone may start a new server connection, and the login steps.
#include <string>

#include "web/PageHandler.h"

namespace Actions {

// The page action "Server_Only_Login" (fields vqserver_name, portnumber,
// vqserver_login, vqserver_pass). Refuses empty or unusable fields, a bad
// port, and a host this browser session is already connected to (showing
// that server's page). Otherwise makes the process cookie, makes the server
// the working server, gets its connection (a new pool takes the new cookie,
// stored for the host) and logs in. A success adds the server to the
// connected servers; a refusal ends a connection this request started and
// makes "localhost" the working server for the rest of the request.
void Server_Only_Login(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                       const std::string& rest);

// The page action "vqserver_login_new": logs the working server in with
// vqserver_login and vqserver_pass and reports the outcome
// ("login.vqserver.not.reached", "login.vqserver.failed", or the server
// page of the new login).
void vqserver_login_new(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                        const std::string& rest);

// The page action "vqserver_login", the older login: logs the working
// server in over its remembered connection and shows the server page.
void vqserver_login(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                    const std::string& rest);

// The process cookie of a new connection pool: 21 characters of the Base64
// alphabet, unpredictable.
std::string makeProcessCookie();

}  // namespace Actions
