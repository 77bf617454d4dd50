/*
 * Removes the working server from the manager record and ends its server session, either after a
 * normal logout or after the request found its connection lost. forgetConnectedServer rebuilds the
 * four parallel connected-server lists without the host and empties that host's process cookie.
 * vqserver_logout first clears the "vqserver" entry of the logged-to record, then calls it. It
 * then picks the next page from that record's "vqmanager" flag and deletes the server session as
 * the last step on every road.
 */
#include "pages/ServerLogout.h"

#include "managerdb/RecordFields.h"
#include "pages/ServerPage.h"
#include "pages/HandOver.h"
#include "pages/PageParameters.h"
#include "serverdata/ManagerRecordKeys.h"
#include "startup/ConfigStore.h"
#include "startup/VIVerezidLog.h"
#include "web/OperationMessages.h"
#include "web/RequestContext.h"
#include "web/TextList.h"

namespace Pages {
namespace {

// The connected-servers lists without the items of host.
ConnectedLists withoutHost(const CacheValue* connected, const std::string& host) {
  // The four lists are parallel: position p in each belongs to the same server. The hosts list
  // decides which positions stay, and the other three are read at the same position.
  const Web::TextList names(RecordFields::text(connected, "server_name"));
  const Web::TextList hosts(RecordFields::text(connected, "server_host"));
  const Web::TextList ports(RecordFields::text(connected, "server_port"));
  const Web::TextList versions(RecordFields::text(connected, "server_version"));
  ConnectedLists kept;
  for (std::size_t position = 0; position < hosts.size(); ++position) {
    if (hosts.at(position) == host) continue;
    // next is the first host that is kept; e.g. hosts "a;b;c;" without "a" give next "b" and hosts
    // "b;c;".
    if (kept.hosts.empty()) kept.next = hosts.at(position);
    kept.names += names.at(position) + ";";
    kept.hosts += hosts.at(position) + ";";
    kept.ports += ports.at(position) + ";";
    kept.versions += versions.at(position) + ";";
  }
  return kept;
}

}  // namespace

ConnectedLists forgetConnectedServer(const std::string& host) {
  VQCache& record = Actions::getManagerData().cache();
  ConnectedLists kept = withoutHost(record.retrieve(ManagerRecord::kConnectedServers), host);
  // The stored map holds only these four fields, each rebuilt with a ";" after every kept item.
  record.store(ManagerRecord::kConnectedServers, CacheValue::Map{{"server_name", kept.names},
                                                                 {"server_host", kept.hosts},
                                                                 {"server_port", kept.ports},
                                                                 {"server_version", kept.versions}});
  // The host's entry is copied so its other fields stay; only "sequenceid", the process cookie, is
  // emptied.
  CacheValue cookie = RecordFields::mapCopy(record, ManagerRecord::hostKey(host));
  cookie["sequenceid"] = "";
  record.store(ManagerRecord::hostKey(host), cookie);
  return kept;
}

}  // namespace Pages

namespace Actions {
namespace {

using Pages::isTrue;

void log(const std::string& text) { VIVerezidLog::log(text, "DEBUG", "ServerLogout"); }

}  // namespace

void vqserver_logout(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                     const std::string&) {
  VQServerData& server = getVQServerData(session);
  VQServerData& manager = getManagerData();
  VQCache& record = manager.cache();
  const bool lost = RequestValues::current().connectionLost;
  // On the lost-connection road nothing is sent to the server; its session is still deleted below.
  if (!lost) server.vqserver_logout();
  const std::string host = CONFIG.get("vqserver.host");
  log("Logged out from VQ server " + host);

  CacheValue loggedTo = RecordFields::mapCopy(record, ManagerRecord::kLoggedTo);
  // The "vqserver" entry is cleared at once and stored before the lists change; the console road
  // below may point it at the next host.
  loggedTo["vqserver"] = CacheValue();
  record.store(ManagerRecord::kLoggedTo, loggedTo);

  const Pages::ConnectedLists kept = Pages::forgetConnectedServer(host);
  log("After vqserver '" + host + "' logout, new connected server list is: " + kept.hosts);
  // The login variables are cleared only when no server stays connected, since another server may
  // still be the page's login.
  if (kept.names.empty()) {
    tmpl.set("vqserver.loggedIn", 0);
    tmpl.set("vqserver.login", "");
  }

  // A lost connection ends on the server page with its message, after deleting the server session.
  if (lost) {
    server.deleteSession();
    tmpl.set("OPERATIONMESSAGE", parseForOperationMessage("connection.vqserver.lost"));
    showServer(session, tmpl, parameters, "showServer");
    return;
  }

  // The console's own pages were opened in this browser session: the user
  // goes back to them.
  if (isTrue(RecordFields::field(&loggedTo, "vqmanager"))) {
    loggedTo["name"] = "viverezid";
    // The console road points "vqserver" at the first server still connected, or clears it when
    // none is.
    loggedTo["vqserver"] = kept.next.empty() ? CacheValue() : CacheValue(kept.next);
    log("Actual login is to: viverezid");
    record.store(ManagerRecord::kLoggedTo, loggedTo);
    if (isTrue(session.param("user_is_guest"))) {
      // A guest lands on its own registry with no server selected, since the "vqserver" parameter
      // is dropped first.
      parameters.erase("vqserver");
      Pages::handOver("confManagerServers", session, tmpl, parameters, "confManagerServers");
    } else {
      Pages::handOver("showManager", session, tmpl, parameters, "showManager");
    }
    // These are set after the handed-over page has run, so they show the lists as just stored.
    tmpl.set("ALL_CONNECTED_SERVERS_NAME", kept.names);
    tmpl.set("ALL_CONNECTED_SERVERS", kept.hosts);
    tmpl.set("ALL_CONNECTED_SERVERS_VERSION", kept.versions);
    tmpl.set("LOGOUT_CHECK", "1");
  } else {
    loggedTo["name"] = CacheValue();
    record.store(ManagerRecord::kLoggedTo, loggedTo);
    // Without a console page the manager record is only this browser
    // session's server work: it goes with the last connected server.
    if (kept.hosts.empty()) manager.deleteSession();
    // Without a console page the login form follows.
    tmpl.set("SHOWLOGINFORM", "1");
  }
  server.deleteSession();
}

}  // namespace Actions
