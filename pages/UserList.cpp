/*
 * Builds the user pages of the logged-in working server. userList reloads the users and running
 * sessions and builds the sort links. It then takes one of two paths. With no filter, it builds
 * pagination from the user count and __populateUserList fills one page of rows. With filter
 * byUserName, populateUserPage fills the page of one user: account detail, a users loop, a profile
 * summary and one page of that user's sessions. The user page reads its page number from
 * pageNumber and returns the session count, because pagination needs that count before it runs.
 * Either path ends by expiring the cached sessionsHash. showUserAddForm falls back to userList for
 * non-administrators.
 */
#include "pages/UserList.h"

#include <vector>

#include "managerdb/RecordFields.h"
#include "pages/OperationResult.h"
#include "pages/PageParameters.h"
#include "pages/ProfileReader.h"
#include "pages/ServerPage.h"
#include "pages/SessionRows.h"
#include "pages/WorkingServer.h"
#include "serverdata/SessionOrder.h"
#include "startup/ConfigStore.h"
#include "web/ConnectedServers.h"
#include "web/OrderLinks.h"
#include "web/Pagination.h"
#include "web/RequestContext.h"
#include "web/TemplateEscape.h"
#include "web/TextNumber.h"

namespace Actions {
namespace {

using Pages::isTrue;
using Pages::parameterText;

// userPageLink appends the URL-encoded user name and the vqserver parameter to this query.
const char* const kUserPage = "?page=body&action=userList.byUserName&userName=";

// A record value as the pages show it: "na" is "N/A". The cached record
// itself is never changed.
std::string shown(const CacheValue& record, std::string_view field) {
  const std::string& value = RecordFields::text(&record, field);
  return value == "na" ? "N/A" : value;
}

std::string iconOf(const std::string& access) {
  // Any access text containing "disabled" picks the disabled icon; empty or other access text gets
  // user.gif.
  return access.find("disabled") != std::string::npos ? "user_disabled.gif" : "user.gif";
}

// isEnabled and isDisabled of a row: "1" or unset by the access text when
// users can be enabled and disabled, else "".
void setAccessFlags(Web::TemplateValues& row, bool canEnableDisable, const std::string& access) {
  // When canEnableDisable is true, a flag whose word is absent from the access text is left unset
  // rather than set to "". Example: access "enabled" sets isEnabled to "1" and leaves isDisabled
  // untouched.
  for (const auto& [flag, word] : {std::pair{"isEnabled", "enabled"}, std::pair{"isDisabled", "disabled"}}) {
    if (!canEnableDisable)
      row.set(flag, "");
    else if (access.find(word) != std::string::npos)
      row.set(flag, "1");
  }
}

// The session view the user page shows: "disabled" (the running sessions)
// unless the parameter history asks for another.
std::string historyState(const Main::ParameterMap& parameters) {
  const std::optional<std::string> asked = Pages::parameter(parameters, "history");
  // An absent parameter, or one isTrue rejects, gives "disabled"; otherwise the asked text is
  // returned as it stands. Example: history=enabled gives "enabled".
  return isTrue(asked) ? *asked : "disabled";
}

// The link to a user's page on the working server.
std::string userPageLink(const std::string& name) {
  // The link carries the configured vqserver.host, so the user page opens on the same working
  // server.
  return kUserPage + Web::urlEncode(name) + "&vqserver=" + Web::urlEncode(CONFIG.get("vqserver.host"));
}

// The profile summary of the user page: the nine lists, "-" for an empty
// one; NO_PROFILES "1" when none could be read, with the server's words
// in NO_PROFILES_REASON when it refused.
void setProfileSummary(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                       bool shown) {
  static const char* const kNames[] = {"NODES_ALLOWED",    "NODES_DENIED",    "SESSIONS_ALLOWED",
                                       "SESSIONS_DENIED",  "DEFAULT_SCRIPT",  "SERVICES_ALLOWED",
                                       "SERVICES_DENIED",  "FEATURES_ALLOWED", "FEATURES_DENIED"};
  // When shown is false the read stays default, its lists are empty, and so all nine names get "-"
  // and NO_PROFILES is set.
  Pages::ProfileRead read;
  if (shown) read = Pages::readProfile(session, tmpl, parameters, Pages::RefusalShows::Nothing);
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    // A read with fewer than nine lists leaves the remaining names empty, and they show "-".
    const std::string value = i < read.lists.size() ? read.lists[i] : "";
    tmpl.set(kNames[i], isTrue(value) ? value : "-");
  }
  if (read.lists.empty()) tmpl.set("NO_PROFILES", "1");
  if (!read.refusal.empty()) tmpl.set("NO_PROFILES_REASON", read.refusal);
}

// One page of the sessions of a user: those of the whole history, or
// exactly the running ones the server named. A page past the last shows
// the last.
SessionOrder::UserPage sessionsOf(VQServerData& server, const std::string& userName, bool history,
                                  const std::vector<std::string>& runningIds, long long page, long long perPage,
                                  int order, const std::string& desc) {
  SessionOrder::Records running;
  const SessionOrder::Records* records = nullptr;
  if (history) {
    // The history comes only from the cached sessionsHash; a missing entry or one that is not a
    // map gives a null pointer and an empty page.
    const CacheValue* cached = server.cache().retrieve("sessionsHash");
    records = cached ? cached->asMap() : nullptr;
  } else {
    // Builds a local map of each named id to its session hash; a repeated id keeps a single entry.
    for (const std::string& id : runningIds) running.insert_or_assign(id, server.getSessionHash(id));
    records = &running;
  }
  if (!records) return {};
  SessionOrder::UserPage found =
      SessionOrder::filterByUser(*records, userName, false, page, perPage, order, !desc.empty());
  // Rounds the count up to whole pages. Example: count 25, perPage 10 gives lastPage 3, so a
  // request for page 5 that found nothing is asked again for page 3. A count of 0 gives lastPage 0
  // and the empty result stands.
  const long long lastPage = (found.count + perPage - 1) / perPage;
  if (found.ids.empty() && lastPage > 0 && page > lastPage)
    found = SessionOrder::filterByUser(*records, userName, false, lastPage, perPage, order, !desc.empty());
  return found;
}

// Builds the user page; runningIds are the ids of the running sessions
// the server named in this request, administrator the account's level
// the server gave in this request.
long long populateUserPage(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                           const std::string& rest, const std::string& userName, long long page, long long perPage,
                           int order, const std::string& desc, const std::vector<std::string>& runningIds,
                           int administrator) {
  VQServerData& server = getVQServerData(session);
  // A named user was loaded alone, beside the cached user list.
  const bool loadedAlone = isTrue(userName);
  // A user loaded alone is read with getSingleUserHash; otherwise the record comes from the cached
  // user list.
  const CacheValue& record = loadedAlone ? server.getSingleUserHash(userName) : server.getUserHash(userName);
  const std::string& access = RecordFields::text(&record, "access");

  const std::string passwordDatabase = Pages::passwordDatabaseSwitch(server);
  const std::string userDatabase = Pages::userDatabaseSwitch(server);
  const bool profiles = isTrue(Pages::profilesSwitch(server));
  // Profile restrictions are shown only on a server that is not version one and has the profiles
  // switch set.
  tmpl.set("USER_RESTRICTION", !Pages::isVersionOne() && profiles ? "1" : "0");
  tmpl.set("passDB", isTrue(passwordDatabase) ? "on" : "off");
  tmpl.set("auth", isTrue(passwordDatabase) ? "VQ" : "System");
  tmpl.set("userDB", isTrue(userDatabase) ? "1" : "0");

  Web::TemplateValues detail;
  detail.set("USERNAME", userName);
  detail.set("UID", shown(record, "uid"));
  detail.set("GID", shown(record, "gid"));
  detail.set("HOMEDIR", shown(record, "homedirectory"));
  detail.set("DEFAULTSHELL", shown(record, "defaultshell"));
  detail.set("LOGINSTATUS", "");
  const std::string& expire = RecordFields::text(&record, "expire");
  // An empty expire field shows "None"; other values are shown as they are, without the "na"
  // mapping.
  detail.set("EXPIRED", expire.empty() ? "None" : expire);
  detail.set("changePwdToSystemToo", "1");
  detail.set("canEnableDisable", "1");
  // The user page always treats the user as one that can be enabled and disabled.
  setAccessFlags(detail, true, access);
  tmpl.setLoop("USER", {std::move(detail)});

  Web::TemplateLoop users;
  std::vector<std::string> names;
  // With no user name, the users loop is the first page of the cached list in the requested order.
  // A user loaded alone appears only if its record is a non-empty map.
  if (!loadedAlone)
    names = server.getUsersList(1, perPage, order, desc);
  else if (record.asMap() && !record.asMap()->empty())
    names.push_back(userName);
  for (const std::string& name : names) {
    const CacheValue& user = loadedAlone ? record : server.getUserHash(name);
    Web::TemplateValues row;
    // The row count before the push alternates 0 and 1 for even and odd rows.
    row.set("row_even", users.size() % 2);
    row.set("USERNAME", name);
    row.set("HREF", userPageLink(name));
    row.set("UID", RecordFields::text(&user, "uid"));
    row.set("IMAGE", iconOf(RecordFields::text(&user, "access")));
    users.push_back(std::move(row));
  }
  tmpl.setLoop("USERS", std::move(users));

  // The profile lists are read only for an administrator on a non-version-one server with profiles
  // on; otherwise the summary shows all "-" and NO_PROFILES.
  setProfileSummary(session, tmpl, parameters, !Pages::isVersionOne() && profiles && administrator);
  const bool disabled = access.find("disabled") != std::string::npos;
  // The disabled-user message applies only to an administrator; everyone else gets the plain
  // password prompt.
  tmpl.set("messageAction", disabled && administrator ? "Cannot change password, the user must be enabled."
                                                      : "You can change password used by VQ user to login VQ server:");
  tmpl.set("SHOWSINGLEUSER", "1");
  tmpl.set("HREFSELECTALLUSERS", "?page=body&action=userList");
  // Not logged in: the server page replaces the session part, and a count of 0 is returned for
  // pagination.
  if (!isTrue(server.isLoggedIn())) {
    showServer(session, tmpl, parameters, rest);
    return 0;
  }

  // The toggle asks for the other view; the list shows the current one.
  const bool history = historyState(parameters) != "disabled";
  // Example: viewing the history (history true) sets the toggle to "disabled", the button that
  // switches back to running sessions.
  tmpl.set("history", history ? "disabled" : "enabled");
  tmpl.set("historyButton", history ? "b_disableHistory" : "b_enableHistory");
  tmpl.set("historyAltButton", history ? "Disable history" : "Enable history");
  // A refused history load is told on the page, and the sessions are still drawn from whatever is
  // cached.
  if (history) Pages::tellRefusedLoad(tmpl, server.loadSessionsData());
  const SessionOrder::UserPage found = sessionsOf(server, userName, history, runningIds, page, perPage, order, desc);
  Pages::SessionRows rows(server, {.remoteIp = true, .linksWithServer = false, .userLink = false});
  for (const std::string& id : found.ids) rows.add(id);
  rows.setInto(tmpl);
  tmpl.set("HREFSELECTALLSESSIONS", "?page=body&action=sessionList");
  // The count of this user's matching sessions, which userList uses for the page links of the user
  // page.
  return found.count;
}

}  // namespace

void userList(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
              const std::string& rest) {
  // A null server means the caller is not logged in and the server page has already been set.
  VQServerData* server = Pages::loggedInServer(session, tmpl, parameters, rest);
  if (!server) return;
  // Records the action the session is on: "userList" itself, or "userList." followed by rest.
  setLoggedTo(session, CONFIG.get("vqserver.host"), rest == "userList" ? "userList" : "userList." + rest);
  const std::string userName = parameterText(parameters, "userName");
  // A refused list is told; the page shows what is cached.
  Pages::tellRefusedLoad(tmpl, isTrue(userName) ? server->loadSingleUserData(userName) : server->loadUsersData());
  tmpl.set("NORESTRICTIONS", Pages::isVersionOne() ? "1" : "0");
  // Kept as an int and passed on to populateUserPage for its administrator checks.
  const int administrator = server->isAdmin();
  tmpl.set("USERISADMIN", administrator);
  tmpl.set("DONTSHOWERRORPAGE", "DONTSHOWERRORPAGE");
  std::vector<std::string> runningIds;
  // Fills runningIds with the ids the server names, which the user page uses when the history is
  // off.
  Pages::tellRefusedLoad(tmpl, server->loadRunningSessionsData(runningIds));

  // The filter is the second part shiftNextMethod splits from rest; empty means the plain list.
  const std::string filter = shiftNextMethod(rest).second;
  std::string paginationAction = "userList";
  // Four sortable columns for the list, seven for a filtered page; the filtered pagination action
  // keeps rest and the user name.
  int columns = 4;
  if (!filter.empty()) {
    paginationAction = "userList." + rest + "&userName=" + Web::urlEncode(userName);
    columns = 7;
  }
  std::string link = "page=body&action=" + paginationAction;
  std::string history;
  // The history view is carried on the sort links, so re-sorting the user page keeps the same
  // session view.
  if (filter == "byUserName") {
    history = historyState(parameters);
    link += "&history=" + Web::urlEncode(history);
  }
  const Web::ParameterLookup lookup = Pages::lookupIn(parameters);
  const SortOrder order = createOrderLinks(tmpl, lookup, link, columns);

  // The plain list pages users; the user page replaces this with its session count.
  long long count = server->getUsersCount();
  std::string added = order.addedParameter;
  if (filter == "byUserName") {
    const std::optional<std::string> asked = Pages::parameter(parameters, "pageNumber");
    // A page number that is absent or rejected by isTrue gives 1, and any value below 1 is raised
    // to 1.
    const long long page = isTrue(asked) ? Web::leadingWholeNumber(*asked) : 1;
    count = populateUserPage(session, tmpl, parameters, rest, userName, page < 1 ? 1 : page, kItemsPerPage,
                             order.column, order.direction, runningIds, administrator);
    // The pagination links also carry the history view, for the same reason as the sort links.
    added += "&history=" + Web::urlEncode(history);
  }
  const auto [page, perPage] = createPaginationLinks(tmpl, lookup, count, paginationAction, added);
  // Only the plain list uses the page and size that pagination chose; the user page has already
  // used its own.
  if (filter != "byUserName") __populateUserList(session, tmpl, page, perPage, order.column, order.direction);
  // Expires the cached session history now, so a later request does not reuse what this request
  // loaded.
  server->cache().expire("sessionsHash", "+0s");
}

void __populateUserList(BrowserSession& session, Web::PageTemplate& tmpl, long long page, long long perPage,
                        int order, const std::string& desc) {
  VQServerData& server = getVQServerData(session);
  // Only the names of the requested page are fetched; each row's record then comes from
  // getUserHash.
  const std::vector<std::string> names = server.getUsersList(page, perPage, order, desc);
  // Enable and disable controls depend on the user database switch; with it off, every row's flags
  // are "".
  const bool canEnableDisable = isTrue(Pages::userDatabaseSwitch(server));
  tmpl.set("CAN_ENABLE_DISABLE", canEnableDisable ? "1" : "");
  tmpl.set("USER_RESTRICTION", !Pages::isVersionOne() && isTrue(Pages::profilesSwitch(server)) ? "1" : "0");

  Web::TemplateLoop rows;
  rows.reserve(names.size());
  for (const std::string& name : names) {
    const CacheValue& record = server.getUserHash(name);
    const std::string& access = RecordFields::text(&record, "access");
    Web::TemplateValues row;
    row.set("row_even", rows.size() % 2);
    row.set("USERNAME", name);
    row.set("HREF", userPageLink(name));
    row.set("UID", shown(record, "uid"));
    row.set("GID", shown(record, "gid"));
    row.set("HOMEDIRECTORY", shown(record, "homedirectory"));
    // Every row reports the same authentication type, whatever the record holds.
    row.set("AUTHENTICATIONTYPE", "System Password");
    row.set("LOGINSTATUS", RecordFields::text(&record, "status"));
    row.set("canEnableDisable", canEnableDisable ? "1" : "");
    setAccessFlags(row, canEnableDisable, access);
    row.set("IMAGE", iconOf(access));
    rows.push_back(std::move(row));
  }
  tmpl.setLoop("USERS", std::move(rows));
  tmpl.set("SHOWLISTUSER", "1");
}

void showUserAddForm(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                     const std::string& rest) {
  VQServerData* server = Pages::loggedInServer(session, tmpl, parameters, rest);
  if (!server) return;
  // Both switches are read before the administrator check, which returns early.
  const std::string userDatabase = Pages::userDatabaseSwitch(*server);
  const std::string passwordDatabase = Pages::passwordDatabaseSwitch(*server);
  // A non-administrator gets the privileges message and the user list with the same parameters and
  // rest.
  if (!server->isAdmin()) {
    Pages::setMessage(tmpl, "OPERATIONMESSAGE", "add.users.privileges");
    tmpl.set("SHOWUSERLIST", "1");
    userList(session, tmpl, parameters, rest);
    return;
  }
  tmpl.set("SHOWUSERADDFORM", "1");
  if (isTrue(userDatabase)) tmpl.set("USER_DB", "1");
  if (isTrue(passwordDatabase)) tmpl.set("PASSWORD_DB", "1");
}

}  // namespace Actions
