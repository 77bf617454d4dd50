#pragma once
// The road of one CGI request once its browser session and parameters
// exist: the prologue restores the manager user's state and chooses the
// working server, runAction fills the page template, dispatches the action
// and then prints the header block and the page, and the error road turns a
// failure into the error page (or, when the server connection was lost,
// re-runs the request as "vqserver_logout"). What they print is kept in
// memory (web/ResponseOutput.h) until the records are written back.
#include <exception>
#include <string>
#include <string_view>

#include "startup/Exception/Exceptions.h"
#include "web/BrowserSession.h"
#include "web/HttpParameters.h"

namespace Main {

// Restores the manager user's state from the manager cache record into the
// session, chooses the working server (vqserver.name, vqserver.host,
// vqserver.port), reads the working server's login and greeting, and ends
// with runAction on a copy of parameters. A manager login that a change of
// its user ended since it was made (web/EndedLogins.h) is ended first, with
// its server logins; whatever it asked for, the request then shows the
// login form with kManagerLoginEnded.
void requestPrologue(BrowserSession& session, const ParameterMap& parameters);

// Loads the page template of parameter "page", sets the common variables,
// runs the handler of parameter "action" and prints the HTML header block
// (unless the request has one) and the filled template, unless the handler
// printed a header block of its own (a download, which is then the whole
// response). Throws Exception::Error "main::runAction:
// ERROR: method 'Actions::<name>' not defined" for a name outside the
// handler table.
void runAction(BrowserSession& session, ParameterMap parameters);

// A failure as the error road takes it: its text, its stack trace and, for
// a failure the user can act on, a sentence for the error page
// (ERRORMESSAGE; empty for none).
struct RequestFailure {
  std::string text;
  std::string stack;
  std::string message = "";
};

// The failure of an exception that ended a request. A server connection in
// use by another request gets the sentence that asks the user to try again.
RequestFailure failureOf(const Exception::Common& failure);
RequestFailure failureOf(const std::exception& failure);

// The error road. When the connection was found lost: runs the request
// again as action "vqserver_logout". Otherwise: prints the error page and
// writes "viverezid: " + text to standard error. A failure on this road
// (the re-run fails, the error page's template cannot be loaded) still
// leaves an error page in the response and is then thrown on.
void errorRoad(const RequestFailure& failure, BrowserSession& session, const ParameterMap& parameters);

// Prints the error page: the HTML header block when none went out yet, then
// the page template of parameter "page" with SHOWERRORPAGE set (and
// ERRORMESSAGE when a message is given; CURRENT_SESSIONID only when the
// response issues a new browser-session id). When that template cannot be
// loaded or filled either, prints kBuiltInErrorPage and throws that failure.
void templateError(const std::string& stack, BrowserSession& session, const ParameterMap& parameters,
                   const std::string& message = "");

// The page printed when not even the error page's template can be filled,
// and after a failure that came before any page.
extern const std::string_view kBuiltInErrorPage;

// Messages of the error page (keys of the shipped message texts): the
// browser session's records could not be read, or could not be stored; the
// form body did not arrive in time.
inline constexpr const char* kSessionNotRead = "session.not.read";
inline constexpr const char* kSessionNotStored = "session.not.stored";
inline constexpr const char* kBodyIncomplete = "request.body.incomplete";
// Message of the login form (OPERATIONMESSAGE_MANAGER) of a request whose
// manager login was ended by a change of its user.
inline constexpr const char* kManagerLoginEnded = "login.viverezid.ended";

}  // namespace Main
