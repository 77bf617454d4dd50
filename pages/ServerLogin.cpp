#include "pages/ServerLogin.h"

#include <optional>

#include "commands/ServerOperation.h"
#include "link/PoolPipes.h"
#include "link/ServerHost.h"
#include "managerdb/RecordFields.h"
#include "managerdb/VIVerezidConfigurator.h"
#include "pages/HostNames.h"
#include "pages/ServerPage.h"
#include "pages/PageParameters.h"
#include "serverdata/ManagerRecordKeys.h"
#include "startup/ConfigStore.h"
#include "startup/Random.h"
#include "startup/RequestValues.h"
#include "startup/VIVerezidLog.h"
#include "web/ConnectedServers.h"
#include "web/ConnectionPolicy.h"
#include "web/HttpSession.h"
#include "web/RequestContext.h"
#include "web/WorkingHost.h"

namespace Actions {
namespace {

using Pages::isTrue;
using Pages::parameterText;

constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void log(const std::string& text) { VIVerezidLog::log(text, "DEBUG", "ServerLogin"); }

// The account name and the password are answers to the server's prompts,
// not quoted values: a backslash in them is sent as typed.
using ServerOperation::isSendableAtPrompt;

// An empty port (the server's default) or a port number.
bool isPort(const std::string& port) { return port.empty() || HostNames::isValidPort(port); }

void setMessage(Web::PageTemplate& tmpl, const std::string& value) {
  Pages::setMessage(tmpl, "OPERATIONMESSAGE", value);
}

// The panel after a refusal: the server page for a manager login (a guest
// included), else the login form.
void showPanelAfterRefusal(BrowserSession& session, Web::PageTemplate& tmpl) {
  tmpl.set(isTrue(session.param("userIsLogged")) ? "SHOWSINGLESERVER" : "SHOWLOGINFORM", "1");
}

// A server login without a console login gives the browser session a new
// id, as a console login does: an id planted in the browser never becomes
// one that is logged in.
void renewSessionIdWithoutConsoleLogin(BrowserSession& session) {
  if (!isTrue(session.param("userIsLogged"))) Main::issueNewSessionId();
}

// The page names host, but its login facts (account, greeting, the
// console-file and logout links) are those of factsHost, the working server
// when the request began: they go unless it is the same server.
void keepFactsOnlyFor(Web::PageTemplate& tmpl, const std::string& host, const std::string& factsHost) {
  if (host == factsHost) return;
  tmpl.set("vqserver.loggedIn", 0);
  tmpl.setNone("vqserver.login");
  tmpl.set("CURRENT_SERVER_VERSION_DESCRIPTION", "");
}

// With the policy "listed servers only": host and port are an entry of the
// logged-in manager user's own registry. Guests and visitors without a
// console login fill their lists themselves, so nothing is listed for them.
bool isListed(BrowserSession& session, const std::string& host, const std::string& port) {
  if (!isTrue(session.param("userIsLogged")) || isTrue(session.param("user_is_guest"))) return false;
  const std::optional<ServerRow> row =
      VIVerezidConfigurator::process().search_vqserver(session.param("viverezid_userName").value_or(""), host);
  return row && HostNames::isSamePort(row->portnumber, port.empty() ? "22" : port);
}

// Why the login form's values cannot be tried, checked in this order (the
// first failure wins); nothing when they can.
struct Refusal {
  const char* message;
  bool loginForm;  // the login form whatever the manager login
};
std::optional<Refusal> refusalOf(BrowserSession& session, const std::string& host, const std::string& user,
                                 const std::string& password, const std::string& port) {
  if (host.empty() || user.empty() || password.empty()) return Refusal{"login.vqserver.failed.empty.fields", false};
  if (host.size() > HostNames::kMaxServerFieldBytes || user.size() > HostNames::kMaxServerFieldBytes)
    return Refusal{"login.vqserver.failed.too.long", false};
  // A host that could be taken for an option of the ssh client, or an
  // account the server's command line would change.
  if (!ServerHost::isAcceptable(host)) return Refusal{"login.vqserver.failed.wrong.host", false};
  if (!isSendableAtPrompt(user) || !isSendableAtPrompt(password))
    return Refusal{"login.vqserver.failed.wrong.account", false};
  if (!isPort(port)) return Refusal{"login.vqserver.failed.wrong.port.field", true};
  if (HostNames::isReservedHost(host)) return Refusal{"login.vqserver.failed.reserved.host", false};
  if (Web::connectionPolicy() == Web::kListedServersOnly && !isListed(session, host, port))
    return Refusal{"login.vqserver.failed.not.listed", false};
  return std::nullopt;
}

// The login step shared by the login form and the action of its own name.
bool loginStep(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters) {
  const std::string host = parameterText(parameters, "vqserver_name");
  const std::string login = parameterText(parameters, "vqserver_login");
  const std::string password = parameterText(parameters, "vqserver_pass");
  if (!isSendableAtPrompt(login) || !isSendableAtPrompt(password)) {
    setMessage(tmpl, "login.vqserver.failed.wrong.account");
    showPanelAfterRefusal(session, tmpl);
    return false;
  }
  VQServerData& server = getVQServerData(session);
  const VQServerData::LoginOutcome outcome = server.login_new(login, password);
  if (!outcome.loggedIn) {
    setMessage(tmpl, outcome.reachable ? "login.vqserver.failed" : "login.vqserver.not.reached");
    showPanelAfterRefusal(session, tmpl);
    return false;
  }
  renewSessionIdWithoutConsoleLogin(session);
  setLoggedTo(session, host, "showServer");
  tmpl.set("vqserver.loggedIn", 1);
  tmpl.set("vqserver.login", login);
  tmpl.set("vqserver.profile", "(unimplemented)");
  tmpl.set("CURRENT_SERVER_VERSION_DESCRIPTION",
           RecordFields::text(server.cache().retrieve("ServerVersion"), "SERVER_VERSION"));
  tmpl.set("SHOWSINGLESERVER", "1");
  return true;
}

// Adds the server to the connected servers and sets the page's lists.
void addConnectedServer(Web::PageTemplate& tmpl, const std::string& name, const std::string& host,
                        const std::string& port, const std::string& version) {
  VQCache& record = getManagerData().cache();
  CacheValue lists = RecordFields::mapCopy(record, ManagerRecord::kConnectedServers);
  for (const auto& [field, item] : {std::pair<const char*, const std::string&>{"server_name", name},
                                    {"server_host", host},
                                    {"server_port", port},
                                    {"server_version", version}})
    lists[field] = lists[field].text() + item + ";";
  record.store(ManagerRecord::kConnectedServers, lists);
  tmpl.set("ALL_CONNECTED_SERVERS_NAME", lists["server_name"].text());
  tmpl.set("ALL_CONNECTED_SERVERS", lists["server_host"].text());
  tmpl.set("ALL_CONNECTED_SERVERS_VERSION", lists["server_version"].text());
  tmpl.set("WORKING_VQSERVER_HOST", host);
  tmpl.set("WORKING_VQSERVER_NAME", name);
}

// Records the server among those this browser session connected to.
void recordConnectedServer(const std::string& name, const std::string& host, const std::string& port) {
  ServerValues values;
  if (!name.empty()) values.name = name;
  values.hostname = host;
  values.portnumber = port;
  VIVerezidConfigurator& configurator = VIVerezidConfigurator::process();
  if (!configurator.search_connected_vqserver(CONFIG.get("CGI::SessionId"), host))
    configurator.add_vqserver_new(host, values);
  else
    configurator.update_vqserver_new(host, values);
}

}  // namespace

std::string makeProcessCookie() { return Random::fromAlphabet(kBase64Alphabet, PoolPipes::kCookieLength); }

void Server_Only_Login(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                       const std::string&) {
  const std::string host = parameterText(parameters, "vqserver_name");
  const std::string user = parameterText(parameters, "vqserver_login");
  const std::string password = parameterText(parameters, "vqserver_pass");
  const std::string port = parameterText(parameters, "portnumber");
  const std::string name = serverDisplayName(session, host);
  // The page's common variables hold the login facts of this server.
  const std::string factsHost = CONFIG.get("vqserver.host");
  log("Login parameters: " + host + ", " + port + ", " + user);
  log("RESTRICTION CONNECTION KEY Value is: " + Web::connectionPolicy());
  tmpl.set("vqserver.name", name);
  tmpl.set("vqserver.host", host);
  tmpl.set("vqserver.port", port);

  if (std::optional<Refusal> refusal = refusalOf(session, host, user, password, port)) {
    setMessage(tmpl, refusal->message);
    if (refusal->loginForm)
      tmpl.set("SHOWLOGINFORM", "1");
    else
      showPanelAfterRefusal(session, tmpl);
    keepFactsOnlyFor(tmpl, host, factsHost);
    return;
  }
  // Every record of a server is kept by host: one connection per host.
  VQCache& managerRecord = getManagerData().cache();
  if (auto place = search_vqserver_data(managerRecord.retrieve(ManagerRecord::kConnectedServers), host)) {
    Main::setWorkingServer(place->name, place->host, place->port);
    // From here the request is that server's page, which never starts a
    // connection: its pool is used, or found busy or lost.
    RequestValues::current().executingOperation = "showServer";
    showServer(session, tmpl, parameters, "showServer");
    setMessage(tmpl, "server.already.connected-- separator --" + host);
    return;
  }

  const std::string cookie = makeProcessCookie();
  Web::RequestContext::current().processCookie = cookie;
  Main::setWorkingServer(name, host, port);
  VQServerData& server = getVQServerData(session);
  server.getVQServerCommander();
  // Only a pool forked now takes the new cookie; a remembered pool keeps the
  // one stored for the host.
  const std::string cookieKey = ManagerRecord::hostKey(host);
  const CacheValue cookieEntryBefore = RecordFields::mapCopy(managerRecord, cookieKey);
  const bool newConnection = server.connectionIsNew();
  if (newConnection) {
    CacheValue entry = cookieEntryBefore;
    entry["sequenceid"] = cookie;
    managerRecord.store(cookieKey, std::move(entry));
  }

  if (loginStep(session, tmpl, parameters)) {
    RequestValues::current().serverVersionDescription =
        RecordFields::text(server.cache().retrieve("ServerVersion"), "SERVER_VERSION");
    get_vqserver_version();
    addConnectedServer(tmpl, name, host, port, RequestValues::current().serverVersion.value_or(""));
    recordConnectedServer(name, host, port);
    tmpl.set("USERISADMIN", server.isAdmin());
    return;
  }
  // A refused login leaves no pool behind, so that a retry starts afresh.
  if (newConnection) {
    server.dropNewConnection();
    managerRecord.store(cookieKey, cookieEntryBefore);
  }
  Main::setWorkingServer("localhost", "localhost", "22");
  tmpl.set("USERISADMIN", "0");
  keepFactsOnlyFor(tmpl, host, factsHost);
}

void vqserver_login_new(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                        const std::string&) {
  loginStep(session, tmpl, parameters);
}

void vqserver_login(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                    const std::string&) {
  const std::string login = parameterText(parameters, "vqserver_login");
  const std::string password = parameterText(parameters, "vqserver_pass");
  const bool sendable = isSendableAtPrompt(login) && isSendableAtPrompt(password);
  std::string result = "0";
  if (sendable) result = getVQServerData(session).login(login, password).first;
  if (isTrue(result)) renewSessionIdWithoutConsoleLogin(session);
  if (!isTrue(result))
    setMessage(tmpl, sendable ? "login.vqserver.failed" : "login.vqserver.failed.wrong.account");
  tmpl.set("vqserver.loggedIn", result);
  tmpl.set("vqserver.login", login);
  tmpl.set("vqserver.profile", "(unimplemented)");
  tmpl.set("SHOWSINGLESERVER", "1");
}

}  // namespace Actions
