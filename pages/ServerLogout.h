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

namespace Pages {

// The connected-servers lists ("Connected_Servers_List") as texts, every
// item followed by ";".
struct ConnectedLists {
  std::string names, hosts, ports, versions;
  // The first host that stays connected; "" when none does.
  std::string next;
};

// The manager record's part of the clean-up after a server is gone: removes
// every item of host from the connected servers and clears host's process
// cookie. Returns the lists as they are now stored.
ConnectedLists forgetConnectedServer(const std::string& host);

}  // namespace Pages
