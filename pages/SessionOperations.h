#pragma once
// What an administrator does to the selected sessions of the working
// server: suspend, terminate, send a message; and the dispatcher that the
// session pages' forms post to.
#include <string>

#include "web/PageHandler.h"

namespace Actions {

// The page actions "sessionSuspend" and "sessionTerminate": each id of
// listSessionId (a list, or one value; empty ids dropped) in turn. Sets
// OPERATIONMESSAGE to "suspend.sessions.ok" / "terminate.sessions.ok";
// "last.operation.failed-- separator --" + the ids that failed (an id that
// cannot name one session is not sent and fails), with the server's lines
// in SERVEROPERATIONMESSAGE; "operation.line.too.long" when an id cannot
// be framed; "sessions.none.selected" (nothing sent) when no id is given.
void sessionSuspend(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                    const std::string& rest);
void sessionTerminate(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                      const std::string& rest);

// The page action "broadcastMessage": sends the parameter message to the
// sessions of listSessionId, or to every session when listSessionId holds
// only empty values. Sets doneActionSendMessage and OPERATIONMESSAGEPANEL:
// "send.sessions.message.ok", "last.operation.failed" (server's lines in
// SERVEROPERATIONMESSAGE), "sessions.id.invalid" (a ticked id that cannot
// name one session: a double quote, a comma, a control character, a
// backslash at its end), "sessions.message.invalid" (a double quote or
// control character, or a backslash at the end of the message),
// "operation.line.too.long", or "sessions.none.selected" when
// listSessionId is absent (nothing sent).
void broadcastMessage(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                      const std::string& rest);

// The page action "sessionAction": by the parameter op, "Suspend" and
// "Terminate" run the operation and then show the page nextAction names
// (the session list by default), "Details" shows the detail of the ticked
// session, "Broadcast" sends the message and shows the session list. Any
// other op does nothing. Each handler gets its own copy of the parameters.
void sessionAction(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                   const std::string& rest);

}  // namespace Actions
