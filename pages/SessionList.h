#pragma once
// The session pages of the working server: the whole history (paged and
// sortable), the sessions of one server user, and the detail of one
// session with its logs and the same user's other sessions.
#include <string>

#include "web/PageHandler.h"

namespace Actions {

// Where a view starts and how it sorts. A page, page size or order below 1
// takes its default (page 1, 10 a page, order 1); a non-empty desc sorts
// the other way round.
struct SessionListPosition {
  long long page = 1;
  long long perPage = 10;
  int order = 1;
  std::string desc;
};

// The page action "sessionList", "sessionList.byUserName" (parameter
// userName) or "sessionList.bySessionId" (parameter sessionId, else the
// first id of listSessionId; with no id the whole history): loads the
// server's history, fills the view and its sort and page links (7
// columns, 10 rows a page), and lets the history expire when the page
// ends, so that the next page reads it again. A history the server
// refuses is told ("last.operation.failed", the server's lines in
// SERVEROPERATIONMESSAGE). Not logged in to the working server: its
// server page instead.
void sessionList(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                 const std::string& rest);

// The whole-history view of one page: SESSIONSLIST, uniqueUsers,
// vqserver_admin, atLeastOneIsSuspendable, atLeastOneIsTerminable,
// SHOWLISTSESSION and LISTSESSIONFILTERED.
void __populateSessionList(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                           const std::string& rest, const SessionListPosition& position);

// The sessions of userName (listByUsername). Returns the number of that
// user's sessions; 0 when the server page was shown instead.
long long __populateSessionListByUsername(BrowserSession& session, Web::PageTemplate& tmpl,
                                          Main::ParameterMap& parameters, const std::string& rest,
                                          const std::string& userName, const SessionListPosition& position);

// The detail of sessionId (loop SESSION, thisSessionId, SHOWSINGLESESSION),
// the log the parameter sessionOther asks for, and the list of the same
// user's sessions with the shown one checked. Returns the number of that
// user's sessions; 0 when the server page was shown instead.
long long __populateSessionBySessionId(BrowserSession& session, Web::PageTemplate& tmpl,
                                       Main::ParameterMap& parameters, const std::string& rest,
                                       const std::string& sessionId, const SessionListPosition& position);

}  // namespace Actions
