#include "pages/KeepAlive.h"

#include "link/LinkTimings.h"
#include "managerdb/RecordFields.h"
#include "pages/PageParameters.h"
#include "pages/ServerLogout.h"
#include "serverdata/ManagerRecordKeys.h"
#include "startup/Exception/Exceptions.h"
#include "startup/RequestValues.h"
#include "startup/VIVerezidLog.h"
#include "web/RequestContext.h"
#include "web/WorkingHost.h"

namespace Actions {
namespace {

void log(const std::string& text, const char* level = "DEBUG") { VIVerezidLog::log(text, level, "KeepAlive"); }

// The record part of the clean-up of a server whose connection was found
// lost: the connected servers, its cookie, its cache record, and where the
// user works when that names it.
void forgetLostServer(VQServerData& server, const std::string& host) {
  Pages::forgetConnectedServer(host);
  VQCache& record = getManagerData().cache();
  CacheValue loggedTo = RecordFields::mapCopy(record, ManagerRecord::kLoggedTo);
  bool changed = false;
  for (const char* field : {"vqserver", "name"}) {
    if (RecordFields::field(&loggedTo, field) == host) {
      loggedTo[field] = CacheValue();
      changed = true;
    }
  }
  if (changed) record.store(ManagerRecord::kLoggedTo, loggedTo);
  server.deleteSession();
}

// One "nop" to the working server of the moment, whose host is host.
// A session database that cannot be read is no failure of the server: it
// takes the error road like on every other page.
void keepServerAlive(BrowserSession& session, const std::string& host) {
  VQServerData& server = getVQServerData(session);
  if (!Pages::isTrue(server.isLoggedIn())) {
    log("keep-alive: no login recorded for " + host + ", nothing sent");
    return;
  }
  RequestValues& request = RequestValues::current();
  try {
    const LinkTimings::ShorterReplyDeadline deadline(kKeepAliveDeadline);
    server.runNop();
  } catch (const Exception::Common& failure) {
    if (!request.connectionLost) {
      log("keep-alive: " + host + " did not answer: " + failure.toString(), "ERROR");
      return;
    }
    // This request handles the loss itself: it must not end on the
    // lost-connection road, which would show the lost server's page.
    request.connectionLost = false;
    log("keep-alive: the connection to " + host + " was lost; the server is forgotten", "ERROR");
    forgetLostServer(server, host);
  }
}

}  // namespace

void nop(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap&, const std::string&) {
  // The lists change when a lost server is forgotten.
  Main::forEachConnectedServer(getManagerData().cache().retrieve(ManagerRecord::kConnectedServers),
                               [&](const std::string& host) { keepServerAlive(session, host); });
  // The answer names the servers that are still connected, so that the
  // frame stops asking once none is.
  const std::string still =
      RecordFields::text(getManagerData().cache().retrieve(ManagerRecord::kConnectedServers), "server_host");
  tmpl.set("Connected_Hosts_List", Pages::isTrue(still) ? still : "0");
}

}  // namespace Actions
