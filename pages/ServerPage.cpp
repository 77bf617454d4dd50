/*
 * Fills the single-server page for the working server named in CONFIG ("vqserver.host",
 * "vqserver.name", "vqserver.port") and records in the session where the user works.
 * serverDisplayName looks the host up in the logged-in user's registry: a guest's list held in the
 * manager record cache, or the configurator's rows for a manager user. showServer uses that lookup
 * for "vqserver.name", while WORKING_VQSERVER_NAME comes from CONFIG.
 */
#include "pages/ServerPage.h"

#include "managerdb/RecordFields.h"
#include "managerdb/VIVerezidConfigurator.h"
#include "pages/PageParameters.h"
#include "serverdata/ManagerRecordKeys.h"
#include "startup/ConfigStore.h"
#include "startup/VIVerezidLog.h"
#include "web/ConnectedServers.h"
#include "web/RequestContext.h"
#include "web/TextList.h"

namespace Actions {
std::string serverDisplayName(BrowserSession& session, const std::string& host) {
  // Names come from the logged-in user's own registry only.
  if (!Pages::isTrue(session.param("userIsLogged"))) return "";
  const std::optional<std::string> user = session.param("viverezid_userName");
  if (Pages::isTrue(session.param("user_is_guest"))) {
    if (!user) return "";
    const CacheValue* list = getManagerData().cache().retrieve(ManagerRecord::guestKey(*user));
    const Web::TextList names(RecordFields::text(list, "server_name"));
    const Web::TextList hosts(RecordFields::text(list, "server_host"));
    // Walks from the end, so the last entry with the host wins; e.g. hosts "a;b;a;" give the name
    // at position 2.
    for (std::size_t position = hosts.size(); position > 0; --position)
      if (hosts.at(position - 1) == host) return names.at(position - 1);
    return "";
  }
  // A session without a user name is searched with "".
  std::optional<ServerRow> row = VIVerezidConfigurator::process().search_vqserver_info(host, user.value_or(""));
  return row ? row->name : "";
}

void showServer(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap&, const std::string&) {
  VQServerData& server = getVQServerData(session);
  // The same text serves as the login flag and as the login shown, so isTrue decides the branch
  // below.
  const std::string login = server.isLoggedIn();
  const std::string host = CONFIG.get("vqserver.host");

  tmpl.set("WORKING_VQSERVER_HOST", host);
  tmpl.set("WORKING_VQSERVER_NAME", CONFIG.get("vqserver.name"));
  tmpl.set("vqserver.name", serverDisplayName(session, host));
  tmpl.set("vqserver.host", host);
  tmpl.set("vqserver.port", CONFIG.get("vqserver.port"));
  tmpl.set("vqserver.loggedIn", login);
  tmpl.set("vqserver.login", login);
  tmpl.set("vqserver.profile", "(unimplemented)");

  if (Pages::isTrue(login)) {
    VIVerezidLog::log("Setting LoggedTo and current_page Hash values to: " + host + ", showServer", "DEBUG");
    setLoggedTo(session, host, "showServer");
  } else {
    // Without a login the session records "vqserver" with no page.
    setLoggedTo(session, "vqserver", std::nullopt);
  }
  tmpl.set("USERISADMIN", server.isAdmin());

  tmpl.set("CURRENT_SERVER_VERSION_DESCRIPTION",
           RecordFields::text(server.cache().retrieve("ServerVersion"), "SERVER_VERSION"));
  tmpl.set("SHOWSINGLESERVER", "1");
}

}  // namespace Actions
