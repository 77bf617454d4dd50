#pragma once
// The manager options page: the addresses allowed to reach the console (the
// address-restriction section of the web server's configuration file,
// VIVerezidConfPath, followed by the web server's reload,
// ApacheHTTPDReloadCommand) and the two rights of the manager users who are
// no administrators.
#include <string>

#include "web/PageHandler.h"

namespace Actions {

// Shows the options page. An administrator's update "yes" rewrites the
// address list from ipacclist and reloads the web server; "letManager"
// stores the check boxes allowManagerModifyServerConfigurations and
// allowManagerCreateUser.
void confManagerOptions(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                        const std::string& rest);

}  // namespace Actions
