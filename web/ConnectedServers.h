#pragma once
// Bookkeeping of the servers a browser session works with, kept in the
// manager cache record (serverdata/ManagerRecordKeys.h): where the user
// works, the process cookie of each connected server's pool, the searches
// through the connected and guest server lists, and the working server's
// major version.
#include <optional>
#include <string>

#include "managerdb/CacheValue.h"
#include "serverdata/VQServerData.h"
#include "web/BrowserSession.h"

namespace Actions {

// A server as the lists hold it.
struct ServerPlace {
  std::string name;
  std::string host;
  std::string port;
  bool operator==(const ServerPlace&) const = default;
};

// Records where the user works: where is "viverezid" for the console's own
// pages or a server host; page is the action chain a reload re-runs. Without
// a page only the name of "check_loggedTo" changes; with one, the console
// pages set its vqmanager and the server pages its vqserver as well.
void setLoggedTo(BrowserSession& session, const std::string& where, const std::optional<std::string>& page);

// The process cookie of the working server's pool (vqserver.host), or
// nothing when none is recorded. The transport asks for it before every
// line it writes.
std::optional<std::string> generate_process_cookie();

// True when serverName is one of the names of "Connected_Servers_List".
// managerUser is not used.
bool currentserverisloggedin(const std::string& serverName, const std::string& managerUser);

// The first position of userName's guest server list whose host is host:
// its name, host and port; nothing when there is none.
std::optional<ServerPlace> search_vqserver_for_guest_user(VQServerData& managerData,
                                                          const std::optional<std::string>& userName,
                                                          const std::optional<std::string>& host);

// The same search in a "Connected_Servers_List" entry (nullptr for none).
std::optional<ServerPlace> search_vqserver_data(const CacheValue* connectedServers,
                                                const std::optional<std::string>& host);

// Sets the request's CURRENT_SERVER_VERSION from its
// CURRENT_SERVER_VERSION_DESCRIPTION: 1, 2 or 3 from the first character of
// the description's second blank-separated word, else the word itself.
void get_vqserver_version();

}  // namespace Actions
