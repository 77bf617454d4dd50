/*
 * Turns cached session records into the template values of the session pages. sessionRow fills one
 * row from a record and a SessionRowStyle, drawing on the icon and status tests above it.
 * SessionRows::add fetches each record from the working server's cache, builds its row, and folds
 * its status and user into running flags and a user set. setInto then hands the flags and the loop
 * to the template, moving the rows away, so it belongs after the last add.
 */
#include "pages/SessionRows.h"

#include "serverdata/SessionOrder.h"
#include "startup/ConfigStore.h"
#include "web/TemplateEscape.h"

namespace Actions {

// Matching is exact and case-sensitive, e.g. "Suspended" gives session_suspended.gif, while
// "running" matches no group and falls to the default.
std::string getSessionImageByStatus(std::string_view status) {
  struct Group {
    std::initializer_list<std::string_view> statuses;
    const char* icon;
  };
  static const Group groups[] = {
      {{"Initial", "Starting", "Connecting", "Reconnecting"}, "session_started.gif"},
      {{"Reconnected", "Connected", "Running"}, "session.gif"},
      {{"Suspending", "Suspended"}, "session_suspended.gif"},
      {{"Terminating", "Terminated"}, "session_terminated.gif"},
      {{"Finished", "Exited"}, "session_finished.gif"},
      {{"Failed", "Error"}, "session_failed.gif"},
  };
  for (const Group& group : groups)
    for (std::string_view member : group.statuses)
      if (member == status) return group.icon;
  return "session.gif";
}

}  // namespace Actions

namespace Pages {

bool isSuspendable(std::string_view status) { return status == "Running"; }

bool isTerminable(std::string_view status) {
  // This is a substring search, not equality, so any status containing "Finished" blocks
  // termination, while "Terminated" or an empty status pass.
  return status.find("Finished") == std::string_view::npos && status.find("Failed") == std::string_view::npos;
}

Web::TemplateValues sessionRow(const std::string& id, const CacheValue& record, const SessionRowStyle& style) {
  using SessionOrder::field;
  const std::string& user = field(record, "username");
  const std::string& status = field(record, "status");
  const std::string& node = field(record, "node");
  // This is empty when linksWithServer is false, so both links then name no server.
  const std::string server = style.linksWithServer ? "&vqserver=" + Web::urlEncode(CONFIG.get("vqserver.host")) : "";

  Web::TemplateValues row;
  row.set("USERNAME", user);
  row.set("SESSIONID", id);
  // substr clamps, so a 5-character id with the default length of 7 is shown whole.
  row.set("SESSIONIDREADABLE", id.substr(0, style.readableLength));
  row.set("TIME", field(record, "time"));
  row.set("STATUS", status);
  row.set("DISPLAY", field(record, "display"));
  row.set("NODE", node.empty() ? CONFIG.get("vqserver.name") : node);
  row.set("suspendable", isSuspendable(status) ? "1" : "");
  row.set("terminable", isTerminable(status) ? "1" : "");
  // This is broader than isSuspendable: "Suspended" may receive a message but cannot be suspended.
  const bool receives =
      status.find("Running") != std::string::npos || status.find("Suspended") != std::string::npos;
  row.set("canSessionReceiveMessage", receives ? "1" : "");
  row.set("IMAGE", Actions::getSessionImageByStatus(status));
  if (style.remoteIp) row.set("REMOTEIP", field(record, "remoteip"));
  if (style.userLink)
    row.set("HREFSELECTUSERBYUSERNAME",
            "?page=body&action=userList.byUserName&userName=" + Web::urlEncode(user) + server);
  row.set("HREFSELECTSESSIONSBYSESSIONID",
          "?page=body&action=sessionList.bySessionId&sessionId=" + Web::urlEncode(id) + server);
  if (style.checkedId) row.set("CHECKED_SESSION", *style.checkedId == id ? "checked" : "");
  return row;
}

void SessionRows::add(const std::string& id) {
  const CacheValue& record = server_.getSessionHash(id);
  Web::TemplateValues row = sessionRow(id, record, style_);
  // The size before the push is this row's zero-based index, so the first row gets 0, the second
  // 1, and so on.
  row.set("row_even", rows_.size() % 2);
  const std::string& status = SessionOrder::field(record, "status");
  // The flags only ever turn on, so one suspendable row among many is enough.
  suspendable_ = suspendable_ || isSuspendable(status);
  terminable_ = terminable_ || isTerminable(status);
  users_.insert(SessionOrder::field(record, "username"));
  rows_.push_back(std::move(row));
}

void SessionRows::setInto(Web::PageTemplate& tmpl) {
  tmpl.set("atLeastOneIsSuspendable", suspendable_ ? "1" : "0");
  tmpl.set("atLeastOneIsTerminable", terminable_ ? "1" : "0");
  tmpl.setLoop("SESSIONSLIST", std::move(rows_));
}

}  // namespace Pages
