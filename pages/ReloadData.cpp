#include "pages/ReloadData.h"

#include <initializer_list>

#include "commands/ServerOperation.h"
#include "managerdb/RecordFields.h"
#include "pages/OperationResult.h"
#include "pages/PageParameters.h"
#include "pages/WorkingServer.h"
#include "serverdata/ManagerRecordKeys.h"
#include "startup/VIVerezidLog.h"
#include "web/RequestContext.h"
#include "web/TemplateEscape.h"

namespace Actions {
namespace {

void log(const std::string& text, const char* level = "DEBUG") { VIVerezidLog::log(text, level, "ReloadData"); }

// True when chain names one of the console's own pages that need a console
// login.
bool isConsolePage(const std::string& chain) {
  for (const char* page : {"showManager", "confManagerServers", "confManagerUsers", "confManagerOptions"})
    if (chain.find(page) != std::string::npos) return true;
  return false;
}

// The page to go back to: the current page, unless the browser session
// lacks the login it needs.
std::string nextPage(BrowserSession& session) {
  std::string next =
      RecordFields::field(getManagerData().cache().retrieve(ManagerRecord::kCurrentPage), "page").value_or("");
  if (!Pages::isTrue(session.param("vqserver.login")) && !isConsolePage(next)) {
    log("Action " + next + " not permitted on server before login, you're redirected to showManager");
    next = "showManager";
  }
  if (!Pages::isTrue(session.param("userIsLogged")) && isConsolePage(next)) {
    log("Action " + next + " not permitted on VQ Server Manager before login, you're redirected to showServer");
    next = "showServer";
  }
  log("Trying to reload current page, next Action is " + next);
  return next;
}

}  // namespace

void reloadData(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                const std::string& rest) {
  // Relative to the console's own address; every value percent-encoded (the
  // chain keeps its "." separators, which need no encoding).
  tmpl.set("REFRESH_URL", "?page=body&action=" + Web::urlEncode(nextPage(session)) +
                              "&userName=" + Web::urlEncode(Pages::parameterText(parameters, "userName")) +
                              "&sessionId=" + Web::urlEncode(Pages::parameterText(parameters, "sessionId")));
  tmpl.set("REFRESH_SECONDS", 2);

  VQServerData* server = Pages::loggedInServer(session, tmpl, parameters, rest);
  if (!server) {
    log("Trying to reload Data: Not logged in to VQ server", "INFO");
    return;
  }
  // Both are asked for; a list the server refuses stays as it was cached.
  const bool usersRefused = Pages::tellRefusedLoad(tmpl, server->refreshUsersData());
  const bool historyRefused = Pages::tellRefusedLoad(tmpl, server->refreshSessionsData());
  tmpl.set("LOADING", 0);
  if (usersRefused || historyRefused) {
    log("Data could not be loaded", "INFO");
    return;
  }
  tmpl.set("LOADINGCOMPLETE", 1);
  log("Data are loaded", "INFO");
}

}  // namespace Actions
