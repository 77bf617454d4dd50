/*
 * Handles the console's own login pages: each handler reads the login state from the browser
 * session and sets template flags that choose what the page shows. userLogin checks the password
 * through the process configurator, writes the outcome into the session and the manager cache
 * record, and issues a new session id on success. semaphore_logout and logout read the logged-to
 * entry and the connected-servers list to decide between handing over to a server's page and
 * ending the manager login. Set_Restrictions_Connection stores the connection policy, applies it
 * to the rest of the request and redraws the options page.
 */
#include "pages/ManagerLogin.h"

#include "managerdb/RecordFields.h"
#include "managerdb/VIVerezidConfigurator.h"
#include "pages/HandOver.h"
#include "pages/ManagerGuard.h"
#include "pages/ManagerOptions.h"
#include "pages/PageParameters.h"
#include "pages/ServerRegistry.h"
#include "serverdata/ManagerRecordKeys.h"
#include "startup/ConfigStore.h"
#include "startup/RequestValues.h"
#include "startup/VIVerezidLog.h"
#include "web/ConnectedServers.h"
#include "web/ConnectionPolicy.h"
#include "web/EndedLogins.h"
#include "web/HttpSession.h"
#include "web/RequestContext.h"
#include "web/TextList.h"
#include "web/WorkingHost.h"

namespace Actions {
namespace {

using Pages::isTrue;
using Pages::parameter;
using Pages::setMessage;

// The login state that the page shows after a login attempt.
void showLoginState(Web::PageTemplate& tmpl, const std::optional<std::string>& loggedIn,
                    const std::optional<std::string>& userName, const std::string& isAdmin,
                    const std::optional<std::string>& profile, const std::optional<std::string>& guest) {
  tmpl.setOrNone("userIsLogged", loggedIn);
  tmpl.setOrNone("viverezid_userName", userName);
  tmpl.set("userIsVIVerezidAdmin", isAdmin);
  tmpl.setOrNone("viverezid.profile", profile);
  tmpl.setOrNone("user_is_guest", guest);
}

// Makes the first server of the connected list the working server. False
// when no server is connected.
bool workOnFirstConnectedServer(const CacheValue* connected) {
  // The connected-servers record keeps names, hosts and ports as parallel text lists, and the
  // first item of each list makes up the working server; an absent or empty name list means that
  // no server is connected.
  const std::optional<std::string> names = RecordFields::field(connected, "server_name");
  if (!names || names->empty()) return false;
  Main::setWorkingServer(Web::TextList(*names).at(0), Web::TextList(RecordFields::text(connected, "server_host")).at(0),
                         Web::TextList(RecordFields::text(connected, "server_port")).at(0));
  return true;
}

}  // namespace

void showLoginForm(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                   const std::string&) {
  if (!isTrue(session.param("userIsLogged"))) {
    tmpl.set("SHOWLOGINFORM", "1");
  } else if (isTrue(session.param("user_is_guest"))) {
    Pages::showGuestRegistry(session, tmpl, parameters);
  } else {
    tmpl.set("SHOWLOGGEDIN", "1");
  }
}

void userLogin(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
               const std::string&) {
  const std::optional<std::string> name = parameter(parameters, "viverezid_login");
  const std::optional<std::string> password = parameter(parameters, "viverezid_pass");
  const std::optional<std::string> asGuest = parameter(parameters, "viverezid_login_as_guest");
  // The guest flag wins: when it is true, any name and password that came along are never looked
  // at.
  const bool guest = isTrue(asGuest);
  VIVerezidConfigurator& configurator = VIVerezidConfigurator::process();

  // What the manager record will say: the login value is "1" for a matching
  // password, "guest", "0" for a wrong password and nothing for a name
  // without an account.
  std::optional<std::string> loginValue;
  std::string userName;
  // The generation of the user's logins, read before its password is
  // checked (web/EndedLogins.h); nothing for a guest.
  std::optional<std::string> generation;
  bool administrator = false;
  if (guest) {
    loginValue = "guest";
    userName = kGuestUserName;
    showLoginState(tmpl, "guest", userName, "0", "guest", "guest");
    tmpl.set("NO_VQ_SERVER_LIST", "1");
    tmpl.set("SHOWCONFIGURATIONVIVEREZIDSERVERSFORM", "1");
    tmpl.set("SHOWLOGGEDIN", "0");
    // A guest login also gets a fresh session id before its values go into the session.
    Main::issueNewSessionId();
    session.setParam("userIsLogged", "guest");
    session.setParam("user_is_guest", "guest");
    session.setParam("viverezid_userName", userName);
    session.setParam("userIsVIVerezidAdmin", "0");
    session.setParam("userProfile", "guest");
  } else {
    // An empty name or password ends the handler before the manager record is touched. The message
    // goes to the server panel when the session records a server login, and to the manager panel
    // otherwise.
    if (!name || name->empty() || !password || password->empty()) {
      if (isTrue(session.param("vqserver.login"))) {
        setMessage(tmpl, "OPERATIONMESSAGE", "login.vqserver.failed.empty.fields");
        tmpl.set("SHOWLOGGEDIN", "1");
      } else {
        setMessage(tmpl, "OPERATIONMESSAGE_MANAGER", "login.vqserver.failed.empty.fields");
        tmpl.set("SHOWMANAGERLOGINFORM", "1");
        tmpl.set("SHOWLOGINFORM", "0");
      }
      return;
    }
    userName = *name;
    generation = Main::loginGeneration(userName);
    // Only a returned value sets loginValue, so an unknown name leaves it empty, which the
    // branches below treat like a wrong password.
    if (std::optional<bool> matched = configurator.check_viverezid_user_password(userName, *password))
      loginValue = *matched ? "1" : "0";
    // An administrator lookup that yields nothing counts as no administrator.
    administrator = configurator.is_viverezid_user_admin(userName).value_or(false);
  }

  VQServerData& manager = getManagerData();
  const std::optional<std::string> workingServer =
      RecordFields::field(manager.cache().retrieve(ManagerRecord::kLoggedTo), "vqserver");
  getVQServerData(session);  // the working server's record is loaded or made

  // A guest reaches the record with isAdmin "0" and profile "guest"; only a matching password
  // below changes these starting values.
  std::string isAdmin = "0", profile = guest ? "guest" : "";
  if (!guest) {
    if (loginValue == "1") {
      // A login never keeps the id that the browser brought: whoever
      // planted it would be logged in too.
      Main::issueNewSessionId();
      setLoggedTo(session, "viverezid", std::string("showManager"));
      isAdmin = administrator ? "1" : "0";
      profile = administrator ? "Administrator" : "Manager";
      session.setParam("userIsLogged", loginValue);
      session.setParam("viverezid_userName", userName);
      session.setParam("userIsVIVerezidAdmin", isAdmin);
      session.setParam("userProfile", profile);
      // Removing user_is_guest means that a guest session that logs in as a manager is no longer
      // handled as a guest by the other pages.
      session.setParam("user_is_guest", std::nullopt);
      showLoginState(tmpl, loginValue, userName, isAdmin, profile, std::nullopt);
      setMessage(tmpl, "OPERATIONMESSAGE", administrator ? "login.viverezid.ok.admin" : "login.viverezid.ok");
      tmpl.set("SHOWLOGGEDIN", "1");
    } else if (isTrue(workingServer)) {
      // The user works on a server: the earlier manager login stays.
      setMessage(tmpl, "OPERATIONMESSAGE", "login.viverezid.failed");
      tmpl.set("SHOWLOGGEDIN", "1");
      // Returning here skips the store at the end, so the login entry of the record keeps its
      // earlier values.
      return;
    } else {
      // With no working server, a refused login ends the whole browser session, and the record
      // then stores the failure: a wrong password stores userislogged "0", while an unknown name
      // stores no value.
      session.deleteSession();
      showLoginState(tmpl, loginValue, userName, "0", std::nullopt, std::nullopt);
      setMessage(tmpl, "OPERATIONMESSAGE_MANAGER", "login.viverezid.failed");
      tmpl.set("SHOWMANAGERLOGINFORM", "1");
      tmpl.set("SHOWLOGINFORM", "0");
    }
  } else {
    // A guest is recorded as working in the console on the manager page, as a manager login is.
    setLoggedTo(session, "viverezid", std::string("showManager"));
  }

  // The record keeps what this handler decided, never what the page showed
  // before: a refused login is no administrator and has no profile.
  manager.cache().store(ManagerRecord::kLogin, CacheValue::Map{
                                                   {"userislogged", RecordFields::valueOf(loginValue)},
                                                   {"username", userName},
                                                   {"user_is_guest", RecordFields::valueOf(asGuest)},
                                                   {"isadmin", isAdmin},
                                                   {"manager_profile", profile},
                                                   {"generation", RecordFields::valueOf(generation)},
                                               });
}

void semaphore_logout(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                      const std::string& rest) {
  VQCache& record = getManagerData().cache();
  const CacheValue* loggedTo = record.retrieve(ManagerRecord::kLoggedTo);
  // The logged-to entry picks the branch below: name says where the user works, and the vqserver
  // and vqmanager fields hold the two logins.
  const std::optional<std::string> where = RecordFields::field(loggedTo, "name");
  const std::optional<std::string> vqserver = RecordFields::field(loggedTo, "vqserver");
  const std::optional<std::string> vqmanager = RecordFields::field(loggedTo, "vqmanager");

  // The first matching branch wins, so the two refusals come first: working in the console with a
  // server login but no manager login, or working on a server with a manager login but no server
  // login.
  if (where == "viverezid" && isTrue(vqserver) && !isTrue(vqmanager)) {
    setMessage(tmpl, "OPERATIONMESSAGE", "not.logout.before.login.manager");
    tmpl.set("SHOWLOGGEDIN", "1");
  } else if (where == "vqserver" && !isTrue(vqserver) && isTrue(vqmanager)) {
    setMessage(tmpl, "OPERATIONMESSAGE", "not.logout.before.login.server");
    tmpl.set("SHOWSINGLESERVER", "1");
  } else if (where == "viverezid") {
    // In the console, a connected server is preferred over ending the manager login: the first
    // connected one becomes the working server and its page is shown.
    if (workOnFirstConnectedServer(record.retrieve(ManagerRecord::kConnectedServers))) {
      Pages::handOver("showServer", session, tmpl, parameters, "showServer");
    } else {
      VIVerezidLog::log("Executing vqmanager logout", "DEBUG");
      logout(session, tmpl, parameters, rest);
    }
  } else if (isTrue(vqserver)) {
    Pages::handOver("vqserver_logout", session, tmpl, parameters, rest);
  } else if (!vqmanager && !vqserver) {
    tmpl.set("SHOWLOGINFORM", "1");
  }
}

void logout(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters, const std::string&) {
  VQServerData& server = getVQServerData(session);
  VQServerData& manager = getManagerData();
  VQCache& record = manager.cache();

  // As in semaphore_logout, a connected server stops the logout, and that server's page is shown
  // instead.
  if (workOnFirstConnectedServer(record.retrieve(ManagerRecord::kConnectedServers))) {
    VIVerezidLog::log("No Logout Execution while connected to " + CONFIG.get("vqserver.host"), "DEBUG");
    Pages::handOver("showServer", session, tmpl, parameters, "showServer");
    return;
  }

  // The user name is taken from the session before the session's login values are reset below.
  manager.viverezid_logout(session.param("viverezid_userName"));
  tmpl.set("userIsLogged", "0");
  session.setParam("userIsLogged", "0");
  // Only the manager's fields of logged-to are cleared, so a server field it holds stays; when
  // there is no entry to change, nothing is cleared.
  if (CacheValue* loggedTo = RecordFields::entryToChange(record, ManagerRecord::kLoggedTo)) {
    (*loggedTo)["vqmanager"] = CacheValue();
    (*loggedTo)["name"] = CacheValue();
  }
  // The working server's session and the manager's session are both deleted only after the record
  // has been changed.
  server.deleteSession();
  manager.deleteSession();
  tmpl.set("SHOWLOGINFORM", "1");
}

void aboutVIVerezid(BrowserSession&, Web::PageTemplate& tmpl, Main::ParameterMap&, const std::string&) {
  tmpl.set("ABOUTVIVEREZID", "1");
}

void showVQNetwork(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                   const std::string&) {
  if (isTrue(session.param("user_is_guest")))
    Pages::showGuestRegistry(session, tmpl, parameters);
  else if (isTrue(session.param("userIsLogged")))
    tmpl.set("SHOWLOGGEDIN", "1");
  else
    tmpl.set("SHOWLOGINFORM", "1");
}

void showManager(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                 const std::string&) {
  // The profile is shown to any logged-in session, a guest's included, before the guest is sent
  // away.
  if (isTrue(session.param("userIsLogged"))) {
    tmpl.setOrNone("viverezid.profile", session.param("userProfile"));
    if (isTrue(session.param("user_is_guest"))) {
      confManagerServers(session, tmpl, parameters, "confManagerServers");
      return;
    }
    setLoggedTo(session, "viverezid", std::string("showManager"));
  } else {
    // A visitor without a login is still recorded as working in the console, with no page, and
    // gets the same SHOWLOGGEDIN flag as a manager.
    setLoggedTo(session, "viverezid", std::nullopt);
  }
  tmpl.set("SHOWLOGGEDIN", "1");
}

void Set_Restrictions_Connection(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                                 const std::string&) {
  // The guard stops guests and visitors without a manager login before the parameter is read or
  // logged.
  if (Pages::leftForGuestOrLogout(session, tmpl, parameters)) return;
  const std::string value = Pages::parameterText(parameters, "allowManagerConfig");
  VIVerezidLog::log("Update_Manager_Configuration_Key(): Configuration Key Value is: " + value, "DEBUG");

  std::string outcome;
  // Non-administrators are refused before the value is checked, so they get the restriction
  // message even for a value that is not allowed.
  if (!isTrue(session.param("userIsVIVerezidAdmin"))) {
    outcome = "modify.configuration.restriction";
  } else if (value != Web::kAllServers && value != Web::kListedServersOnly) {
    outcome = "modify.configuration.wrong.value";
  } else {
    VIVerezidConfigurator& configurator = VIVerezidConfigurator::process();
    // A store counts only when the configurator reports exactly one changed row; zero or several
    // give modify.configuration.none, and then nothing else in this request changes.
    const bool stored = configurator.set_restriction_conn("allowManagerConfig", value) &&
                        configurator.changed_rows() == 1;
    outcome = stored ? "modify.configuration.ok" : "modify.configuration.none";
    if (stored) {
      tmpl.set("Restrictions_Connection_Done", "1");
      // The rest of this request works under the new policy too.
      RequestValues::current().restrictionConnectionKey = value;
      Web::setConnectionPolicyVariables(tmpl, value);
    }
  }
  // The options page is filled in every case, refusals included, and only then gets this handler's
  // outcome message and form flag.
  confManagerOptions(session, tmpl, parameters, "confManagerOptions");
  setMessage(tmpl, "OPERATIONMESSAGEPANEL", outcome);
  tmpl.set("SHOWCONFIGURATIONVIVEREZIDOPTIONSFORM", "1");
}

}  // namespace Actions
