#pragma once
// The reload of the working server's cached lists: the page that loads
// them again and then takes the browser back to the page it was on.
#include <string>

#include "web/PageHandler.h"

namespace Actions {

// The page action "reloadData": reloads the working server's user list and
// session history and sets the timed return (REFRESH_URL, relative, to the
// current page with the parameters userName and sessionId;
// REFRESH_SECONDS). A current page that needs a server login the browser
// session lacks becomes "showManager", one that needs a console login it
// lacks "showServer". A list the server refuses keeps what was cached and
// is told ("last.operation.failed", the server's lines in
// SERVEROPERATIONMESSAGE, no LOADINGCOMPLETE). Not logged in to the
// working server: its server page instead, with the return still set.
void reloadData(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                const std::string& rest);

}  // namespace Actions
