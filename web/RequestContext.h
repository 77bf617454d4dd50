#pragma once
// The request context: everything that belongs to one CGI request as a
// whole. It holds the request-level values (startup/RequestValues.h) and the
// two pools of data objects. The main line makes one per request; while it
// lives it is the current one.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "serverdata/VQServerData.h"
#include "startup/RequestValues.h"
#include "web/BrowserSession.h"

namespace Web {

// Data objects by host.
using VQServerDataPool = std::map<std::string, std::unique_ptr<VQServerData>, std::less<>>;

class RequestContext : public RequestValues {
 public:
  RequestContext() = default;

  // The running request's context; an idle one when none was made.
  static RequestContext& current();

  // The server data objects, keyed by host alone (VQServerDataPool).
  VQServerDataPool serverData;
  // The manager data object, keyed by its pseudo host (VIVerezidDataPool).
  VQServerDataPool viverezidData;
  // VIVEREZID_PROCESS_COOKIE: the process cookie made by this request's
  // server login; a connection pool forked by the request keeps it.
  std::string processCookie;
  // AVAILABLE_HOST_LIST: the working server's node names, each followed by
  // ",", as the profile reader last read them for the rules editor.
  std::string availableHostList;
  // flag_enableShowingProfilesPage: "0", "1" or "disabled"; nothing until
  // the rules editor or the profile reader sets it.
  std::optional<std::string> enableShowingProfilesPage;
  // True when the prologue ended the browser session's manager login,
  // which a change of its user ended elsewhere (web/EndedLogins.h): the
  // page is the login form, and it says why.
  bool managerLoginEnded = false;
};

}  // namespace Web

namespace Actions {

// The data object of the working server (vqserver.host), made on first use
// in the request from vqserver.host, vqserver.port and CGI::SessionId. The
// session is not looked at. Throws when the cache record cannot be opened.
VQServerData& getVQServerData(BrowserSession& session);

// The manager data object under name, made on first use from name, port
// and CGI::SessionId.
VQServerData& getVIVerezidData(const std::string& name, const std::string& port);

// getVIVerezidData for the console's own identity: "VIVerezid-" +
// viverezid.host, viverezid.port.
VQServerData& getManagerData();

}  // namespace Actions
