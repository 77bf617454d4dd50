/*
 * Sends a guest to its server registry, through a copy of the parameters without "vqserver" so
 * that the caller's map is left as it was, and a visitor without a manager login to the logout; a
 * true result tells the page to stop.
 */
#include "pages/ManagerGuard.h"

#include "pages/ManagerLogin.h"
#include "pages/PageParameters.h"
#include "pages/ServerRegistry.h"

namespace Pages {

void showGuestRegistry(BrowserSession& session, Web::PageTemplate& tmpl, const Main::ParameterMap& parameters) {
  Main::ParameterMap mine = parameters;
  mine.erase("vqserver");
  Actions::confManagerServers(session, tmpl, mine, "confManagerServers");
}

bool leftForGuestOrLogout(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters) {
  if (isTrue(session.param("user_is_guest"))) {
    showGuestRegistry(session, tmpl, parameters);
    return true;
  }
  if (!isTrue(session.param("userIsLogged"))) {
    Actions::logout(session, tmpl, parameters, "logout");
    return true;
  }
  return false;
}

}  // namespace Pages
