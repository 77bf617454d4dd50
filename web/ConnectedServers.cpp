/*
 * Reads and updates the manager cache records that track which servers the user is logged in to.
 * Server lookups match a host in a record's server_host list and take the name and port at the
 * same position. setLoggedTo writes the current page and the login target, and
 * get_vqserver_version derives the request's server version from its version description. Each
 * function fetches what it needs from the manager data cache or from a record passed in, so none
 * keeps state of its own.
 */
#include "web/ConnectedServers.h"

#include "managerdb/RecordFields.h"
#include "serverdata/ManagerRecordKeys.h"
#include "startup/ConfigStore.h"
#include "startup/TextFields.h"
#include "startup/VIVerezidLog.h"
#include "web/RequestContext.h"
#include "web/TextList.h"

namespace Actions {
namespace {

using TextFields::isTrue;

// The three lists are parallel: if the host is the second entry of server_host, position 1 picks
// the second name and the second port. A missing record, a missing host or a host not in the list
// gives nothing.
std::optional<ServerPlace> searchLists(const CacheValue* entry, const std::optional<std::string>& host) {
  if (!entry || !host) return std::nullopt;
  const Web::TextList hosts(RecordFields::text(entry, "server_host"));
  const std::size_t position = hosts.find(*host);
  if (position == hosts.size()) return std::nullopt;
  return ServerPlace{Web::TextList(RecordFields::text(entry, "server_name")).at(position), hosts.at(position),
                     Web::TextList(RecordFields::text(entry, "server_port")).at(position)};
}

}  // namespace

void setLoggedTo(BrowserSession&, const std::string& where, const std::optional<std::string>& page) {
  VIVerezidLog::log("Printing loggedTo " + where, "DEBUG");
  VQCache& cache = getManagerData().cache();
  // When the current-page record can be changed, its page field is set, or made undefined when no
  // page is given.
  if (CacheValue* current = RecordFields::entryToChange(cache, ManagerRecord::kCurrentPage))
    (*current)["page"] = page ? CacheValue(*page) : CacheValue();
  CacheValue* loggedTo = RecordFields::entryToChange(cache, ManagerRecord::kLoggedTo);
  if (!loggedTo) return;  // a deleted record keeps nothing
  (*loggedTo)["name"] = where;
  // Only a page that TextFields::isTrue accepts also stores where under vqmanager (for viverezid)
  // or under vqserver.
  if (!isTrue(page)) return;
  (*loggedTo)[where == "viverezid" ? "vqmanager" : "vqserver"] = where;
}

std::optional<std::string> generate_process_cookie() {
  const CacheValue* entry =
      getManagerData().cache().retrieve(ManagerRecord::hostKey(CONFIG.get("vqserver.host")));
  const CacheValue* cookie = entry ? entry->find("sequenceid") : nullptr;
  if (!cookie || cookie->isUndefined()) return std::nullopt;
  return cookie->text();
}

bool currentserverisloggedin(const std::string& serverName, const std::string&) {
  // Logged in here means only that the name appears in the connected-servers record's server_name
  // list.
  const Web::TextList names(RecordFields::text(getManagerData().cache().retrieve(ManagerRecord::kConnectedServers),
                                      "server_name"));
  return names.find(serverName) != names.size();
}

std::optional<ServerPlace> search_vqserver_for_guest_user(VQServerData& managerData,
                                                          const std::optional<std::string>& userName,
                                                          const std::optional<std::string>& host) {
  if (!userName) return std::nullopt;
  // Guest users have a record of their own, keyed by user name; without a name nothing is
  // searched.
  return searchLists(managerData.cache().retrieve(ManagerRecord::guestKey(*userName)), host);
}

std::optional<ServerPlace> search_vqserver_data(const CacheValue* connectedServers,
                                                const std::optional<std::string>& host) {
  return searchLists(connectedServers, host);
}

void get_vqserver_version() {
  RequestValues& request = RequestValues::current();
  // Words split at runs of blanks; a leading blank gives an empty first word.
  std::optional<std::string> second;
  if (request.serverVersionDescription) {
    const std::string& text = *request.serverVersionDescription;
    const char* blanks = " \t\n\r\f\v";
    std::size_t firstEnd = text.find_first_of(blanks);
    if (firstEnd != std::string::npos) {
      std::size_t start = text.find_first_not_of(blanks, firstEnd);
      // The second word runs to the next blank or to the end of the text: for "Server 3.1 beta",
      // firstEnd is 6, start is 7 and the word is "3.1".
      if (start != std::string::npos) second = text.substr(start, text.find_first_of(blanks, start) - start);
    }
  }
  const char major = second && !second->empty() ? second->front() : '\0';
  // For major versions 1 to 3 only the leading digit is kept, so "3.1" gives "3". Any other second
  // word is stored whole, a missing one leaves the version as nothing, and both cases are logged
  // as errors.
  if (major == '1' || major == '2' || major == '3') {
    request.serverVersion = std::string(1, major);
    VIVerezidLog::log(std::string("Server version ") + major, "DEBUG");
    return;
  }
  request.serverVersion = second;
  VIVerezidLog::log("Unknown server - version " + second.value_or(""), "ERROR");
}

}  // namespace Actions
