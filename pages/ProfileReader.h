#pragma once
// Reading the profile rules of a server user, or of the system, as the
// rules editor and the user page show them: allowed and denied nodes,
// session types, services and features, and the default start-up script,
// each a comma list.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "web/PageHandler.h"

namespace Actions {

// Everything a profile can allow.
inline constexpr const char* ALL_POSSIBLE_SESSIONS_LIST =
    "windows,vnc,unix-shadow,unix-application,unix-kde,unix-gnome,unix-cde,unix-console,unix-desktop,unix-xdm,"
    "unix-default,unix-script";
inline constexpr const char* ALL_POSSIBLE_SERVICES_LIST = "shares,printers,media";
inline constexpr const char* ALL_POSSIBLE_FEATURES_LIST = "clipboard,bandwidth";

// The page action "showProfiles": reads the profile of the parameter
// userName (the system's for "VQSystemUserProfileName", "VQ System" or
// no name) and sets USERISADMIN, the eight old-list variables
// (old_allowed_nodes ...) when rules were read, and the warning page
// (ERRORMESSAGE, PAGEFOCUS "profiles", SHOWWARNINGPAGE) for a
// non-administrator or when the server refuses the listing.
void showProfiles(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                  const std::string& rest);

}  // namespace Actions

namespace Pages {

// Positions of the list a profile read gives.
enum ProfilePosition : std::size_t {
  kAllowedNodes,
  kDeniedNodes,
  kAllowedSessions,
  kDeniedSessions,
  kDefaultScript,
  kAllowedServices,
  kDeniedServices,
  kAllowedFeatures,
  kDeniedFeatures,
  kAdministrator,
  kProfilePositions
};

// The nine lists of a rule listing (positions kAllowedNodes to
// kDeniedFeatures), each names joined by "," without a trailing one. The
// listing's rules are the pieces that begin at a line whose first word is
// profileName ("VQ system" for the system profile); a piece is its class,
// its name and its value (a node rule: host, port and value). A node with
// a port is written host/port, a bandwidth limit "bandwidth/" + value
// among the denied features, the start-up script is the value of the last
// "unix-script" session rule, read whole. Only the value "yes" allows
// (and "0k" for features).
std::array<std::string, 9> readProfileRules(std::string_view listing, std::string_view profileName);

// What reading a profile gave.
struct ProfileRead {
  // The ten positions, or none: the account is no administrator, or the
  // server refused the listing.
  std::vector<std::string> lists;
  // The server's words when it refused the listing, else "".
  std::string refusal;
};

// How a refused listing shows.
enum class RefusalShows {
  WarningPage,  // the warning page variables (the rules pages)
  Nothing,      // only the result tells (the user page's summary)
};

// Reads the profile of the parameter userName as showProfiles does. A
// profile without rules gives the lists of everything possible as allowed
// (the node list of the working server, every session type, service and
// feature), the other positions empty. The working server's node list is
// refreshed (AVAILABLE_HOST_LIST).
ProfileRead readProfile(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                        RefusalShows refusalShows);

}  // namespace Pages
