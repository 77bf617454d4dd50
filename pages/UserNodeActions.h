#pragma once
// The dispatchers of the user and node operations: the parameter op names
// the operation, and the dispatcher hands its four references over to the
// page that does it.
#include <string>

#include "web/PageHandler.h"

namespace Actions {

// The page action "userAction": op "Add" (the add-user form), "Delete"
// (the delete form), "DeleteUser", "Enable", "Disable",
// "ToggleEnableDisable", "ShowChangePassword" and "ChangePassword" (the
// password tab of the user page), "Sessions" (the user page),
// "confProfiles" (the profile rules editor), "showConsole" (the console
// session file). Any other op shows only the
// empty user-action panel. Always sets SHOWUSERACTION.
void userAction(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                const std::string& rest);

// The page action "nodeAction": op "Add" and "Del" (the forms),
// "DeleteNode", "start", "stop", and "Enable_Disable" with status
// "running" (stop) or "stopped" (start). Refused with an error page on a
// version 1 server and on a server without load balancing; not logged in
// to the working server: its server page instead.
void nodeAction(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                const std::string& rest);

}  // namespace Actions
