/*
 * Carries out the session operations of the session pages: suspend, terminate and a message to
 * sessions. sessionAction is the form dispatcher that runs one of them and then shows a list page.
 * Suspend and terminate share changeSessions, which takes a SessionChange naming the server method
 * to call for each id, along with its message key and log words. Each operation stops when
 * loggedInServer finds no working server. Results go to OPERATIONMESSAGE or OPERATIONMESSAGEPANEL,
 * with the server's own lines added on failure.
 */
#include "pages/SessionOperations.h"

#include "commands/ServerOperation.h"
#include "pages/HandOver.h"
#include "pages/PageParameters.h"
#include "pages/SessionList.h"
#include "pages/UserList.h"
#include "pages/WorkingServer.h"
#include "startup/VIVerezidLog.h"
#include "web/OperationMessages.h"
#include "web/RequestContext.h"

namespace Actions {
namespace {

using ServerOperation::Outcome;
using ServerOperation::Refusal;

// Debug-level entries under the Actions category.
void log(const std::string& text) { VIVerezidLog::log(text, "DEBUG", "Actions"); }

// The non-empty ids of listSessionId, in their order.
std::vector<std::string> selectedIds(const std::vector<std::string>& values) {
  std::vector<std::string> ids;
  for (const std::string& value : values)
    if (!value.empty()) ids.push_back(value);
  return ids;
}

std::string joined(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  // The separator goes only between items: {"7", "9"} with ", " gives "7, 9".
  for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}

// The server's lines of failed operations, for SERVEROPERATIONMESSAGE.
void showServerLines(Web::PageTemplate& tmpl, const std::string& lines) {
  // Nothing is set when no server lines were collected.
  if (!lines.empty()) tmpl.set("SERVEROPERATIONMESSAGE", get_server_operation_message(lines));
}

// One of the two operations that act on each selected session alone.
struct SessionChange {
  // Function name used in the log entries.
  const char* handler;
  // Verb logged before each id.
  const char* doing;
  // Server method called once for each selected id.
  Outcome (VQServerData::*operation)(const std::string& id);
  // Message key used when every id succeeded.
  const char* done;
};

void changeSessions(const SessionChange& change, BrowserSession& session, Web::PageTemplate& tmpl,
                    Main::ParameterMap& parameters, const std::string& rest) {
  log(std::string(change.handler) + "() called");
  VQServerData* server = Pages::loggedInServer(session, tmpl, parameters, rest);
  if (!server) return;
  const std::vector<std::string> ids =
      selectedIds(Pages::parameterValues(parameters, "listSessionId").value_or(std::vector<std::string>{}));
  // Only empty ids, or no listSessionId at all, count as nothing selected.
  if (ids.empty()) {
    Pages::setMessage(tmpl, "OPERATIONMESSAGE", "sessions.none.selected");
    return;
  }
  // Every id is tried; the failures are reported together.
  std::vector<std::string> failed;
  std::string serverLines;
  bool tooLong = false;
  for (const std::string& id : ids) {
    log(std::string(change.handler) + "(): " + change.doing + " sessionid=" + id);
    const Outcome outcome = (server->*change.operation)(id);
    if (!outcome.failed()) continue;
    failed.push_back(id);
    serverLines += outcome.serverLines();
    // A single over-long line is enough to choose the too-long message for the whole batch.
    tooLong = tooLong || outcome.refused == Refusal::LineTooLong;
  }
  // The too-long message outranks the list of failed ids. Otherwise, ids 7 and 9 failing gives
  // "last.operation.failed-- separator --7, 9".
  if (tooLong)
    Pages::setMessage(tmpl, "OPERATIONMESSAGE", "operation.line.too.long");
  else if (!failed.empty())
    Pages::setMessage(tmpl, "OPERATIONMESSAGE", "last.operation.failed-- separator --" + joined(failed, ", "));
  else
    Pages::setMessage(tmpl, "OPERATIONMESSAGE", change.done);
  // The server lines of every failed id are shown, whichever failure message was chosen.
  showServerLines(tmpl, serverLines);
}

}  // namespace

void sessionSuspend(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                    const std::string& rest) {
  changeSessions({"sessionSuspend", "suspending", &VQServerData::suspendSession, "suspend.sessions.ok"}, session,
                 tmpl, parameters, rest);
}

void sessionTerminate(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                      const std::string& rest) {
  changeSessions({"sessionTerminate", "terminating", &VQServerData::terminateSession, "terminate.sessions.ok"},
                 session, tmpl, parameters, rest);
}

void broadcastMessage(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                      const std::string& rest) {
  log("broadcastMessage() called");
  VQServerData* server = Pages::loggedInServer(session, tmpl, parameters, rest);
  if (!server) return;
  tmpl.set("doneActionSendMessage", "1");
  // A form with no session ticked sends no listSessionId: a message meant
  // for ticked sessions never goes to every session. The message form
  // for every session posts one empty id.
  const std::optional<std::vector<std::string>> values = Pages::parameterValues(parameters, "listSessionId");
  if (!values) {
    Pages::setMessage(tmpl, "OPERATIONMESSAGEPANEL", "sessions.none.selected");
    return;
  }
  // Empty ids are removed first, so the all-sessions form passes an empty id list.
  const Outcome outcome = server->broadcastMessage(Pages::parameterText(parameters, "message"), selectedIds(*values));
  log("broadcastMessage(): received from VQServerData->broadcastMessage: (" +
      std::string(outcome.failed() ? "0" : "1") + ", " + outcome.serverLines() + ")");
  const char* key = "send.sessions.message.ok";
  // Specific refusals are checked before the generic failure key; a success keeps
  // send.sessions.message.ok.
  if (outcome.refused == Refusal::InvalidSessionId)
    key = "sessions.id.invalid";
  else if (outcome.refused == Refusal::InvalidValue)
    key = "sessions.message.invalid";
  else if (outcome.refused == Refusal::LineTooLong)
    key = "operation.line.too.long";
  else if (outcome.failed())
    key = "last.operation.failed";
  Pages::setMessage(tmpl, "OPERATIONMESSAGEPANEL", key);
  if (outcome.failed()) showServerLines(tmpl, outcome.serverLines());
}

void sessionAction(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                   const std::string& rest) {
  // Any op other than the four handled below does nothing.
  const std::string op = Pages::parameterText(parameters, "op");
  if (op == "Suspend" || op == "Terminate") {
    if (op == "Suspend")
      Pages::handOverCopy(sessionSuspend, session, tmpl, parameters, "sessionAction.sessionSuspend");
    else
      Pages::handOverCopy(sessionTerminate, session, tmpl, parameters, "sessionAction.sessionTerminate");
    // The operation has already run; then the page named by nextAction follows, sessionList when
    // none is given.
    std::string next = Pages::parameterText(parameters, "nextAction");
    if (next.empty()) next = "sessionList";
    // The user page shows the user's sessions.
    Pages::handOverCopy(next == "userList.byUserName" ? userList : sessionList, session, tmpl, parameters, next);
  } else if (op == "Details") {
    // Shows the ticked session's detail; with none ticked, sessionList falls back to the whole
    // history.
    Pages::handOverCopy(sessionList, session, tmpl, parameters, "sessionList.bySessionId");
  } else if (op == "Broadcast") {
    Pages::handOverCopy(broadcastMessage, session, tmpl, parameters, rest);
    // The detail view follows the message. For the all-sessions form, whose only id is empty, it
    // shows the whole history.
    Pages::handOverCopy(sessionList, session, tmpl, parameters, "sessionList.bySessionId");
  }
}

}  // namespace Actions
