#pragma once
// Logging out of the working server, also the clean-up after its
// connection was found lost.
#include <string>

#include "web/PageHandler.h"

namespace Actions {

// The page action "vqserver_logout". Normal road: says bye to the server
// and clears the login; lost-connection road (the request found the
// connection lost): sends nothing. Both then remove the server from the
// connected servers, clear its process cookie and delete its cache record.
// After a lost connection the server page follows with
// "connection.vqserver.lost"; after a logout the console page (or a
// guest's server registry) when the user has opened one, else the login
// form, and the whole manager record goes when no server remains
// connected.
void vqserver_logout(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                     const std::string& rest);

}  // namespace Actions
