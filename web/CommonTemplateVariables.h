#pragma once
// The variables that every page template gets before its page handler runs.
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "web/PageTemplate.h"

namespace Web {

// The browser session's values that reach the page (absent when not set).
struct SessionTemplateValues {
  std::optional<std::string> connectedHostsList;          // Connected_Hosts_List
  std::optional<std::string> allConnectedServersName;     // ALL_CONNECTED_SERVERS_NAME
  std::optional<std::string> allConnectedServersVersion;  // ALL_CONNECTED_SERVERS_VERSION
  std::optional<std::string> userIsLogged;                // userIsLogged
  std::optional<std::string> viverezidUserName;           // viverezid_userName
  std::optional<std::string> userIsVIVerezidAdmin;        // userIsVIVerezidAdmin
  std::optional<std::string> userIsGuest;                 // user_is_guest
  std::optional<std::string> userProfile;                 // userProfile
  std::optional<std::string> vqserverLogin;               // vqserver.login
};

// What the request knows when it sets the common variables.
struct CommonTemplateInputs {
  SessionTemplateValues session;
  // The request's CURRENT_SERVER_VERSION_DESCRIPTION.
  std::optional<std::string> serverVersionDescription;
  // The request's connection policy (RESTRICTION_CONNECTION_KEY), asked
  // for only when the page looks at its variables; empty means
  // "Allow_All_VQservers".
  std::function<std::string()> restrictionConnectionKey;
  // The server login check: true when the working server's data object
  // finds its account logged in. Empty when there is no data object. Any
  // failure it throws counts as not logged in.
  std::function<bool()> workingServerLoggedIn;
  // The time the page shows.
  std::time_t now = std::time(nullptr);
};

// Sets the common variables in their fixed order; the rest comes from the
// configuration store (HOSTNAME, VERSION, RELEASE, the viverezid.* and
// vqserver.* keys). CURRENT_SESSIONID is not among them: only a response
// that issues a new browser-session id sets it (Main::runAction).
void setCommonTemplateVariables(PageTemplate& tmpl, const CommonTemplateInputs& inputs);

// The local time in the form of asctime, without its line break.
std::string asctimeText(std::time_t when);

}  // namespace Web
