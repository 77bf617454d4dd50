/*
 * Serves the session pages of the working server. sessionList works out the view from the filter
 * in rest, builds the sort links and the page links, and fills the rows through one of the three
 * populate functions. The filtered views fill before the page links because their totals size
 * them; the whole history fills after, because it reads the page the links settle on. Each
 * populate function looks up the logged-in server again and stops when there is none. The detail
 * view reads one session's cached record, renders the log the request asks for and lists the same
 * user's sessions with that one checked.
 */
#include "pages/SessionList.h"

#include <tuple>

#include "pages/OperationResult.h"
#include "pages/PageParameters.h"
#include "pages/SessionLogView.h"
#include "pages/SessionRows.h"
#include "pages/WorkingServer.h"
#include "serverdata/SessionOrder.h"
#include "startup/ConfigStore.h"
#include "startup/RequestValues.h"
#include "web/ConnectedServers.h"
#include "web/OrderLinks.h"
#include "web/Pagination.h"
#include "web/RequestContext.h"
#include "web/TemplateEscape.h"
#include "web/TextNumber.h"

namespace Actions {
namespace {

using Pages::parameterText;
using SessionOrder::field;

// Link back to the whole history, given to the filtered views as HREFSELECTALLSESSIONS or
// HREFSELECTALLSESSION.
constexpr const char* kAllSessions = "?page=body&action=sessionList";

// One log view of the detail page: its name, the log type and level asked
// for, and whether only a running session has it.
struct LogView {
  // Value of the request parameter sessionOther that picks this view.
  const char* parameter;
  const char* name;
  const char* type;
  const char* level;
  // When set, a session whose status is not exactly "Running" gets the message
  // get.log.sessions.not.running instead of a log.
  bool needsRunning;
};
constexpr LogView kLogViews[] = {
    {"sessionLog", "Session log", "session", "", false},
    {"partialStatistics", "Partial statistics", "stats", "partial", true},
    {"completeStatistics", "Total statistics", "stats", "complete", true},
    {"proxyLog", "VQ transport details", "errors", "", false},
    {"proxyOptions", "VQ transport options", "options", "", false},
};

// Linear search of kLogViews by parameter. An empty or unknown sessionOther gives nullptr, which
// showLog treats as no log asked for rather than as an error.
const LogView* logViewOf(const std::string& parameter) {
  for (const LogView& view : kLogViews)
    if (parameter == view.parameter) return &view;
  return nullptr;
}

// The second word of the working server's greeting text.
std::string versionWord() {
  // An absent description is read as empty and gives "".
  const std::string text = RequestValues::current().serverVersionDescription.value_or("");
  std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  // Skips the first word and the blanks after it. With a one-word text, find_first_of returns
  // npos, so the second search also gives npos and the result is "".
  std::size_t second = text.find_first_not_of(" \t\r\n", text.find_first_of(" \t\r\n", first));
  if (second == std::string::npos) return "";
  // For a last word with nothing after it, the length becomes npos - second, which substr clamps
  // to the end; "Server 2.1 ready" gives "2.1".
  return text.substr(second, text.find_first_of(" \t\r\n", second) - second);
}

// The first session id the request names: sessionId, else the first
// non-empty id of listSessionId.
std::string requestedSessionId(const Main::ParameterMap& parameters) {
  std::string id = parameterText(parameters, "sessionId");
  if (!id.empty()) return id;
  // A missing listSessionId counts as an empty list, and empty ids, as an all-sessions form posts,
  // are passed over.
  for (const std::string& listed : Pages::parameterValues(parameters, "listSessionId").value_or(std::vector<std::string>{}))
    if (!listed.empty()) return listed;
  return "";
}

// The detail page's log: sets sessionOtherName and sessionOtherDetails, or
// OPERATIONMESSAGEPANEL with the reason there is none.
void showLog(VQServerData& server, Web::PageTemplate& tmpl, const Main::ParameterMap& parameters,
             const std::string& sessionId, const std::string& status) {
  const LogView* view = logViewOf(parameterText(parameters, "sessionOther"));
  std::string name, text, error;
  // The running check comes before fetching, so get_log is never called for the statistics of a
  // session that is not running.
  if (view && view->needsRunning && status != "Running") {
    error = "get.log.sessions.not.running";
  } else if (view) {
    name = view->name;
    // get_log returns the text and an error key; a non-empty key wins over the text below.
    std::tie(text, error) = server.get_log(sessionId, view->type, view->level);
    if (std::string_view(view->parameter) == "proxyOptions") {
      std::string spaced;
      // Each comma gets a following space, e.g. "a,b" becomes "a, b".
      for (char c : text) spaced += c == ',' ? std::string(", ") : std::string(1, c);
      text = std::move(spaced);
    }
  }
  // On an error, sessionOtherName and sessionOtherDetails stay unset; with no view asked for, both
  // are set to "".
  if (!error.empty()) {
    Pages::setMessage(tmpl, "OPERATIONMESSAGEPANEL", error);
    return;
  }
  tmpl.set("sessionOtherName", name);
  tmpl.set("sessionOtherDetails", view ? Pages::renderSessionLog(text, versionWord()) : "");
}

std::string messageActionFor(const std::string& status) {
  // Suspendable is tested first, so a status that is both gets the suspend-or-terminate text.
  if (Pages::isSuspendable(status)) return "You can suspend or terminate the session on VQ server.";
  if (Pages::isTerminable(status)) return "You can terminate the session on VQ server.";
  return "Can't suspend or terminate the session on VQ server.";
}

}  // namespace

void sessionList(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                 const std::string& rest) {
  // Null means the server page has been shown instead; nothing else is set here.
  VQServerData* found = Pages::loggedInServer(session, tmpl, parameters, rest);
  if (!found) return;
  VQServerData& server = *found;
  // The logged-to target is "sessionList" when rest is that word, else rest prefixed with
  // "sessionList.".
  setLoggedTo(session, CONFIG.get("vqserver.host"), rest == "sessionList" ? "sessionList" : "sessionList." + rest);
  // A refused history is told; the page shows what is cached.
  if (!Pages::tellRefusedLoad(tmpl, server.loadSessionsData())) tmpl.set("LOADINGCOMPLETE", "1");
  // Anything other than "byUserName" or "bySessionId" falls through to the whole-history view
  // below.
  std::string filter = shiftNextMethod(rest).second;
  tmpl.set("USERISADMIN", server.isAdmin());

  // The view's own parameter rides along in every sort and page link.
  std::string userName, sessionId, extra;
  if (filter == "byUserName") {
    userName = parameterText(parameters, "userName");
    extra = "&userName=" + Web::urlEncode(userName);
  } else if (filter == "bySessionId") {
    sessionId = requestedSessionId(parameters);
    // No session named (a message to every session, "Details" with nothing
    // ticked): the whole history.
    if (sessionId.empty())
      filter = "sessionList";
    else
      extra = "&sessionId=" + Web::urlEncode(sessionId);
  }
  // Base of both kinds of link, e.g. filter byUserName with userName ann gives
  // "sessionList.byUserName&userName=ann".
  const std::string paginationAction = "sessionList." + filter + extra;
  const Web::ParameterLookup lookup = Pages::lookupIn(parameters);
  // 7 is the number of sortable columns. The returned order feeds the position, and its
  // addedParameter goes into the page links.
  const SortOrder order = createOrderLinks(tmpl, lookup, "page=body&action=" + paginationAction, 7);

  // The whole history's count. The filtered views replace it with their own totals before the page
  // links are built.
  long long count = server.getSessionsCount();
  const std::optional<std::string> asked = Pages::parameter(parameters, "pageNumber");
  // A pageNumber parameter is read by its leading whole number; without one the view starts at
  // page 1.
  SessionListPosition position{asked ? Web::leadingWholeNumber(*asked) : 1, kItemsPerPage, order.column,
                               order.direction};
  // Filtered views fill with the asked page, before createPaginationLinks, because their total
  // decides the number of pages.
  if (filter == "byUserName")
    count = __populateSessionListByUsername(session, tmpl, parameters, rest, userName, position);
  else if (filter == "bySessionId")
    count = __populateSessionBySessionId(session, tmpl, parameters, rest, sessionId, position);

  tmpl.set("showList", parameterText(parameters, "showList"));
  // Returns the page and page size the links settle on. extra follows the sort parameter, so the
  // filter survives paging.
  const auto [page, perPage] = createPaginationLinks(tmpl, lookup, count, paginationAction, order.addedParameter + extra);
  if (filter != "byUserName" && filter != "bySessionId") {
    // Only the whole history takes these values, which is why it fills after the links.
    position.page = page;
    position.perPage = perPage;
    __populateSessionList(session, tmpl, parameters, rest, position);
  }
  // Expiring the hash at once makes the next request load the history from the server again.
  server.cache().expire("sessionsHash", "+0s");
}

void __populateSessionList(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                           const std::string& rest, const SessionListPosition& position) {
  VQServerData* found = Pages::loggedInServer(session, tmpl, parameters, rest);
  if (!found) return;
  VQServerData& server = *found;
  // Fetches one page of session ids in the asked order; SessionRows then reads the rows one id at
  // a time.
  const std::vector<std::string> ids =
      server.getSessionsList(position.page, position.perPage, position.order, position.desc);
  const std::string showList = parameterText(parameters, "showList");
  tmpl.set("showList", showList);
  const int admin = server.isAdmin();

  // Remote addresses are shown only when showList is "all".
  Pages::SessionRows rows(server, {.remoteIp = showList == "all"});
  for (const std::string& id : ids) rows.add(id);
  // vqserver_admin is left unset on an empty page.
  if (!rows.empty()) tmpl.set("vqserver_admin", admin ? "1" : "0");
  Web::TemplateLoop users;
  // One uniqueUsers entry for each user that SessionRows reports for this page.
  for (const std::string& user : rows.users()) {
    Web::TemplateValues row;
    row.set("USERNAME", user);
    users.push_back(std::move(row));
  }
  tmpl.setLoop("uniqueUsers", std::move(users));
  rows.setInto(tmpl);
  tmpl.set("SHOWLISTSESSION", "1");
  tmpl.set("LISTSESSIONFILTERED", "0");
}

long long __populateSessionListByUsername(BrowserSession& session, Web::PageTemplate& tmpl,
                                          Main::ParameterMap& parameters, const std::string& rest,
                                          const std::string& userName, const SessionListPosition& position) {
  VQServerData* found = Pages::loggedInServer(session, tmpl, parameters, rest);
  if (!found) return 0;
  VQServerData& server = *found;
  // The server returns this page's ids and the user's total, which becomes the pagination count.
  const auto [ids, total] = server.getSessionsListFilterByUsername(userName, position.page, position.perPage,
                                                                   position.order, position.desc);
  const std::string showList = parameterText(parameters, "showList");
  tmpl.set("showList", showList);
  tmpl.set("listByUsername", userName);

  Pages::SessionRows rows(server, {.remoteIp = showList == "all"});
  for (const std::string& id : ids) rows.add(id);
  rows.setInto(tmpl);
  tmpl.set("HREFSELECTALLSESSIONS", kAllSessions);
  tmpl.set("SHOWLISTSESSION", "1");
  tmpl.set("LISTSESSIONFILTERED", "0");
  return total;
}

long long __populateSessionBySessionId(BrowserSession& session, Web::PageTemplate& tmpl,
                                       Main::ParameterMap& parameters, const std::string& rest,
                                       const std::string& sessionId, const SessionListPosition& position) {
  VQServerData* found = Pages::loggedInServer(session, tmpl, parameters, rest);
  if (!found) return 0;
  VQServerData& server = *found;
  // The cached record of the session; status and username are read from it.
  const CacheValue& record = server.getSessionHash(sessionId);
  const std::string& status = field(record, "status");
  // A log error only sets the message panel; the detail and the user's list are still filled
  // below.
  showLog(server, tmpl, parameters, sessionId, status);

  tmpl.set("thisSessionId", sessionId);
  Web::TemplateValues detail =
      Pages::sessionRow(sessionId, record, {.remoteIp = true, .linksWithServer = false, .readableLength = 15});
  detail.set("messageAction", messageActionFor(status));
  tmpl.setLoop("SESSION", {std::move(detail)});
  tmpl.set("SHOWSINGLESESSION", "1");
  tmpl.set("HREFSELECTALLSESSION", kAllSessions);

  // The same user's sessions, paged like the other views; the returned total sizes the page links.
  const auto [ids, total] = server.getSessionsListFilterByUsername(field(record, "username"), position.page,
                                                                   position.perPage, position.order, position.desc);
  // checkedId marks the shown session in that list.
  Pages::SessionRows rows(server, {.remoteIp = true, .linksWithServer = false, .checkedId = &sessionId});
  for (const std::string& id : ids) rows.add(id);
  rows.setInto(tmpl);
  tmpl.set("HREFSELECTALLSESSIONS", kAllSessions);
  return total;
}

}  // namespace Actions
