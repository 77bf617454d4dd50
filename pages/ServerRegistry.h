#pragma once
// The server registry pages: the servers a manager user keeps to log in to
// (rows of table server), or a guest's own list in the manager cache record
// (pages/GuestServerList.h).
#include <string>

#include "web/PageHandler.h"

namespace Actions {

// The registry page: the list (sorted and paged), the entry selected by
// vqserver (its display name) and vqserver_host, and the subactions
// "confManagerServers.change" (modify the selected entry from name,
// hostname, portnumber), ".add" (op "add" as well) and ".del" (op "Delete"
// as well). Also the landing page of a guest.
void confManagerServers(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                        const std::string& rest);

// The plain list of the manager user's registered servers (VQSERVERSLIST).
void listServers(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                 const std::string& rest);

}  // namespace Actions
