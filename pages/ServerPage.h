#pragma once
// The single-server page: the working server, its display name and the
// server account logged in to it. Every page that needs a logged-in server
// shows it instead when no login is recorded.
#include <string>

#include "web/PageHandler.h"

namespace Actions {

// The page action "showServer": sets the working server's variables,
// records where the user works (the server when a login is recorded,
// "vqserver" otherwise), asks the server for the account's level
// (USERISADMIN; only when a login is recorded) and sets SHOWSINGLESERVER.
void showServer(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                const std::string& rest);

// The display name of a server host in the user's server registry: for a
// guest the last entry of its own list with that host, else the name of
// the manager user's last registered server with that host; "" when none.
std::string serverDisplayName(BrowserSession& session, const std::string& host);

}  // namespace Actions
