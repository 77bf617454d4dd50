#include "web/RequestRoad.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "commands/Exception/VQServerCommanderExceptions.h"
#include "link/Exception/VQCommanderExceptions.h"
#include "managerdb/RecordFields.h"
#include "managerdb/VIVerezidConfigurator.h"
#include "serverdata/ManagerRecordKeys.h"
#include "startup/ConfigStore.h"
#include "startup/ErrorLogText.h"
#include "startup/Exception/Exceptions.h"
#include "startup/RequestValues.h"
#include "startup/TextFields.h"
#include "startup/VIVerezidLog.h"
#include "web/CommonTemplateVariables.h"
#include "web/ConnectionPolicy.h"
#include "web/ConnectedServers.h"
#include "web/EndedLogins.h"
#include "web/PageHandler.h"
#include "web/RequestContext.h"
#include "web/HttpSession.h"
#include "web/OperationMessages.h"
#include "web/ResponseHeaders.h"
#include "web/ResponseOutput.h"
#include "web/TemplateLoader.h"
#include "web/WorkingHost.h"

namespace Main {

const std::string_view kBuiltInErrorPage =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head><meta charset=\"utf-8\"><title>VQ Server Manager - Error</title></head>\n"
    "<body>\n"
    "<h1>The request could not be completed</h1>\n"
    "<p>An unexpected error stopped this page, and the error page could not be shown. "
    "Its details are in the console's log.</p>\n"
    "</body>\n"
    "</html>\n";

namespace {

using TextFields::isTrue;

// The entry under key, or nullptr when the record holds none.
const CacheValue* entryOf(VQCache& cache, std::string_view key) {
  const CacheValue* entry = cache.retrieve(key);
  return entry && !entry->isUndefined() ? entry : nullptr;
}

using Web::Response::print;
using Web::Response::printHeader;

// Only a response that issues a new browser-session id hands it to the
// browser, whose page then sets the cookie.
void setIssuedSessionId(Web::PageTemplate& tmpl) {
  if (std::optional<std::string> id = issuedSessionId()) tmpl.set("CURRENT_SESSIONID", *id);
}

// The registered server row of the manager user for host.
std::optional<ServerRow> registeredServer(const std::optional<std::string>& user,
                                          const std::optional<std::string>& host) {
  // Without a user or a host no row can match.
  if (!user || !host) return std::nullopt;
  return VIVerezidConfigurator::process().search_vqserver(*user, *host);
}

void chooseWorkingServer(BrowserSession& session, VQServerData& manager, const CacheValue* connected,
                         const std::optional<std::string>& requested) {
  if (isTrue(session.param("user_is_guest"))) {
    // A server the guest is connected to is found even when its own list
    // lacks it, so that the guest can always log out of it.
    if (auto place = Actions::search_vqserver_for_guest_user(manager, session.param("viverezid_userName"),
                                                             requested)) {
      setWorkingServer(place->name, place->host, place->port);
    } else if (auto connectedPlace = Actions::search_vqserver_data(connected, requested)) {
      setWorkingServer(connectedPlace->name, connectedPlace->host, connectedPlace->port);
    } else {
      for (const char* key : {"vqserver.name", "vqserver.host", "vqserver.port"}) CONFIG.remove(key);
    }
  } else if (auto place = Actions::search_vqserver_data(connected, requested)) {
    VIVerezidLog::log("SEARCHING HASH", "TRYING");
    setWorkingServer(place->name, place->host, place->port);
  } else if (auto row = registeredServer(session.param("viverezid_userName"), requested)) {
    VIVerezidLog::log("SEARCHING DB", "TRYING");
    setWorkingServer(row->name, row->hostname, row->portnumber);
  } else {
    VIVerezidLog::log("NO HOST configured for id: " + CONFIG.get("CGI::SessionId") +
                          " host is: " + CONFIG.get("vqserver.host"),
                      "DEBUG");
  }
}

// The parameters of a request whose manager login the prologue ended:
// whatever it asked for, the login form (a login too: the manager record
// it would write to is gone with the ended login).
ParameterMap afterEndedLogin(const ParameterMap& parameters) {
  if (!Web::RequestContext::current().managerLoginEnded) return parameters;
  ParameterMap form = parameters;
  form["action"] = ParameterText("showLoginForm");
  return form;
}

Web::CommonTemplateInputs commonInputs(BrowserSession& session) {
  const RequestValues& request = RequestValues::current();
  Web::CommonTemplateInputs in;
  in.session.connectedHostsList = session.param("Connected_Hosts_List");
  in.session.allConnectedServersName = session.param("ALL_CONNECTED_SERVERS_NAME");
  in.session.allConnectedServersVersion = session.param("ALL_CONNECTED_SERVERS_VERSION");
  in.session.userIsLogged = session.param("userIsLogged");
  in.session.viverezidUserName = session.param("viverezid_userName");
  in.session.userIsVIVerezidAdmin = session.param("userIsVIVerezidAdmin");
  in.session.userIsGuest = session.param("user_is_guest");
  in.session.userProfile = session.param("userProfile");
  in.session.vqserverLogin = session.param("vqserver.login");
  in.serverVersionDescription = request.serverVersionDescription;
  in.restrictionConnectionKey = [] { return Web::connectionPolicy(); };
  in.workingServerLoggedIn = [&session] {
    return isTrue(Actions::getVQServerData(session).isLoggedIn());
  };
  return in;
}

}  // namespace

void requestPrologue(BrowserSession& session, const ParameterMap& parameters) {
  RequestValues& request = RequestValues::current();
  VQServerData& manager = Actions::getManagerData();
  VQCache& record = manager.cache();

  const CacheValue* login = entryOf(record, ManagerRecord::kLogin);
  if (login && loginWasEnded(login)) {
    // Deleted, or its password changed, since this login: the request runs
    // logged out, and every server of the login is logged out too.
    const std::string userName = RecordFields::text(login, "username");  // the record goes
    endLogin(session, userName);
    Web::RequestContext::current().managerLoginEnded = true;
  } else if (login) {
    const std::optional<std::string> loggedIn = RecordFields::field(login, "userislogged");
    session.setParam("userIsLogged", loggedIn);
    // A refused login leaves the typed name in the record: only a login
    // makes it the request's user.
    if (isTrue(loggedIn)) {
      session.setParam("viverezid_userName", RecordFields::field(login, "username"));
      session.setParam("userIsVIVerezidAdmin", RecordFields::field(login, "isadmin"));
      session.setParam("userProfile", RecordFields::field(login, "manager_profile"));
      session.setParam("user_is_guest", RecordFields::field(login, "user_is_guest"));
    }
  }
  const CacheValue* connected = entryOf(record, ManagerRecord::kConnectedServers);
  if (connected) {
    session.setParam("Connected_Hosts_List", RecordFields::field(connected, "server_host"));
    session.setParam("ALL_CONNECTED_SERVERS_NAME", RecordFields::field(connected, "server_name"));
    session.setParam("ALL_CONNECTED_SERVERS_VERSION", RecordFields::field(connected, "server_version"));
  }

  std::optional<std::string> requested = textParameter(parameters, "vqserver");
  if (!isTrue(requested)) {
    VIVerezidLog::log("No vqserver Post Parameter, get it from Hash", "HARD");
    requested = RecordFields::field(entryOf(record, ManagerRecord::kLoggedTo), "vqserver");
  }
  chooseWorkingServer(session, manager, connected, requested);

  VQServerData& server = Actions::getVQServerData(session);
  if (const CacheValue* login = entryOf(server.cache(), "loginHash"))
    session.setParam("vqserver.login", RecordFields::field(login, "login"));
  if (const CacheValue* version = entryOf(server.cache(), "ServerVersion")) {
    request.serverVersionDescription = RecordFields::field(version, "SERVER_VERSION");
    Actions::get_vqserver_version();
    const std::string text = request.serverVersionDescription.value_or("");
    setenv("CURRENT_SERVER_VERSION_DESCRIPTION", text.c_str(), 1);
    VIVerezidLog::log("Using VQ Server: " + text, "INFO");
  } else {
    request.serverVersionDescription = "NO DESCRIPTION AVAILABLE";
    VIVerezidLog::log("No description available for VQ Server", "WARNING");
  }

  runAction(session, afterEndedLogin(parameters));
}

void runAction(BrowserSession& session, ParameterMap parameters) {
  RequestValues& request = RequestValues::current();
  const std::optional<std::string> action = textParameter(parameters, "action");
  request.executingOperation = action;

  Web::PageTemplate tmpl = HTMLTemplateLoad(textParameter(parameters, "page"));
  Web::setCommonTemplateVariables(tmpl, commonInputs(session));
  if (Web::RequestContext::current().managerLoginEnded)
    tmpl.set("OPERATIONMESSAGE_MANAGER", Actions::parseForOperationMessage(kManagerLoginEnded));

  const bool headerBefore = request.headerBlockPrinted;
  if (action) {
    auto [first, rest] = Actions::shiftNextMethod(*action);
    Actions::PageHandler handler = first ? Actions::findPageHandler(*first) : nullptr;
    if (!handler)
      throw Exception::Error("main::runAction: ERROR: method 'Actions::" + first.value_or("") + "' not defined");
    handler(session, tmpl, parameters, rest);
  }

  // The headers follow what the handler produced: a handler that served a
  // download (the console session file) printed its own header block and
  // document, and the page is not printed; a download that it refused is
  // an HTML page. A re-run after a lost connection prints its page under
  // the one header block of the request.
  const bool served = !headerBefore && request.headerBlockPrinted;
  if (!served) {
    setIssuedSessionId(tmpl);
    const std::string page = tmpl.output();  // a file it includes can fail as it is filled
    if (!request.headerBlockPrinted) printHeader(Web::kHtmlHeaderBlock);
    print(page);
  }
  VIVerezidLog::log("Finished printing template", "DEBUG");
}

void errorRoad(const RequestFailure& failure, BrowserSession& session, const ParameterMap& parameters) {
  if (RequestValues::current().connectionLost) {
    ParameterMap again = parameters;
    again["action"] = ParameterText("vqserver_logout");
    try {
      runAction(session, std::move(again));
    } catch (const Exception::Common& rerun) {
      templateError(rerun.stacktrace(), session, parameters);
      throw;
    } catch (const std::exception& rerun) {
      templateError(rerun.what(), session, parameters);
      throw;
    }
    return;
  }
  templateError(failure.stack, session, parameters, failure.message);
  // The text may hold request values (the action's name): one line of the
  // error log each.
  const std::string text = ErrorLogText::oneLine("viverezid: " + failure.text);
  std::fwrite(text.data(), 1, text.size(), stderr);
}

RequestFailure failureOf(const Exception::Common& failure) {
  RequestFailure described{failure.toString(), failure.stacktrace(), ""};
  if (dynamic_cast<const Exception::VQServerCommander::ConnectionBusy*>(&failure)) {
    described.message = "The connection to the server is in use by another request. Please try again in a moment.";
  } else if (const auto* deadline = dynamic_cast<const Exception::VQCommander::ReplyDeadline*>(&failure)) {
    // A server that stays silent is not a lost connection: the page says so.
    std::string reason = deadline->reason();
    if (!reason.empty()) reason[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
    described.message = reason + ".";
  } else if (dynamic_cast<const SessionStore::Unreadable*>(&failure)) {
    described.message = kSessionNotRead;
  } else if (dynamic_cast<const IncompleteBody*>(&failure)) {
    described.message = kBodyIncomplete;
  }
  return described;
}

RequestFailure failureOf(const std::exception& failure) { return {failure.what(), failure.what(), ""}; }

void templateError(const std::string& stack, BrowserSession&, const ParameterMap& parameters,
                   const std::string& message) {
  const RequestValues& request = RequestValues::current();
  if (!request.headerBlockPrinted) printHeader(Web::kHtmlHeaderBlock);
  std::string page;
  try {
    Web::PageTemplate tmpl = HTMLTemplateLoad(textParameter(parameters, "page"));
    setIssuedSessionId(tmpl);
    tmpl.set("WORKING_VQSERVER_HOST", CONFIG.get("vqserver.host"));
    tmpl.set("SHOWERRORPAGE", "1");
    if (!message.empty()) tmpl.set("ERRORMESSAGE", message);
    tmpl.set("time.now", Web::asctimeText(std::time(nullptr)));
    tmpl.setOrNone("CURRENT_SERVER_VERSION_DESCRIPTION", request.serverVersionDescription);
    // A file that the error page includes can fail as it is filled.
    page = tmpl.output();
  } catch (...) {
    VIVerezidLog::log("The error stack returned is: " + stack, "ERROR");
    print(kBuiltInErrorPage);
    throw;
  }
  VIVerezidLog::log("The error stack returned is: " + stack, "ERROR");
  print(page);
}

}  // namespace Main
