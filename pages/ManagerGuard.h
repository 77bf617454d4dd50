#pragma once
// The start of every page of the console's own administration: a guest is
// sent to its server registry and a visitor without a manager login to the
// manager logout.
#include "web/PageHandler.h"

namespace Pages {

// Hands a guest over to its server registry (with no server selected) and
// runs the manager logout when no manager user is logged in. True when it
// handed the request over: the calling page must then stop.
bool leftForGuestOrLogout(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters);

// Hands a guest over to its server registry with no server selected.
void showGuestRegistry(BrowserSession& session, Web::PageTemplate& tmpl, const Main::ParameterMap& parameters);

}  // namespace Pages
