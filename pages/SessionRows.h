#pragma once
// The rows of the session pages: one session of the cached history as the
// page templates show it (loop SESSIONSLIST and the detail loop SESSION),
// with its icon and what may be done to it.
#include <cstddef>
#include <set>
#include <string>
#include <string_view>

#include "managerdb/CacheValue.h"
#include "serverdata/VQServerData.h"
#include "web/PageTemplate.h"
#include "web/TemplateValues.h"

namespace Actions {

// The icon file of a session status: "session_started.gif",
// "session.gif", "session_suspended.gif", "session_terminated.gif",
// "session_finished.gif" or "session_failed.gif" by exact status, and
// "session.gif" for any other status, the empty one included.
std::string getSessionImageByStatus(std::string_view status);

}  // namespace Actions

namespace Pages {

// A session may be suspended: its status is exactly "Running".
bool isSuspendable(std::string_view status);
// A session may be terminated: its status holds neither "Finished" nor
// "Failed".
bool isTerminable(std::string_view status);

// How a session row is filled.
struct SessionRowStyle {
  // REMOTEIP is set.
  bool remoteIp = false;
  // The links carry "&vqserver=" + the working server's host.
  bool linksWithServer = true;
  // SESSIONIDREADABLE holds this many first characters of the id.
  std::size_t readableLength = 7;
  // The detail page's list: CHECKED_SESSION is "checked" on the row of
  // this id (and set empty on the others) when not null.
  const std::string* checkedId = nullptr;
  // HREFSELECTUSERBYUSERNAME is set (the user page's rows go without).
  bool userLink = true;
};

// The fields of one session row: USERNAME, SESSIONID, SESSIONIDREADABLE,
// TIME, STATUS, DISPLAY, NODE (the working server's name when the session
// names no node), suspendable, terminable, canSessionReceiveMessage, IMAGE,
// the two links, and REMOTEIP and CHECKED_SESSION as style says.
Web::TemplateValues sessionRow(const std::string& id, const CacheValue& record, const SessionRowStyle& style);

// The rows of a page's session list (loop SESSIONSLIST) and what may be
// done to them.
class SessionRows {
 public:
  SessionRows(VQServerData& server, SessionRowStyle style) : server_(server), style_(style) {}

  // Adds the row of the cached session id, with row_even.
  void add(const std::string& id);
  bool empty() const { return rows_.empty(); }
  // The users of the rows added, in name order.
  const std::set<std::string>& users() const { return users_; }

  // Sets atLeastOneIsSuspendable, atLeastOneIsTerminable and SESSIONSLIST.
  void setInto(Web::PageTemplate& tmpl);

 private:
  VQServerData& server_;
  SessionRowStyle style_;
  Web::TemplateLoop rows_;
  std::set<std::string> users_;
  bool suspendable_ = false;
  bool terminable_ = false;
};

}  // namespace Pages
