// The console's own pages through the real executable: login and logout,
// the landing pages, the manager users and the own account, the connection
// policy. Each test is one or more browsers on a private tree, carrying
// their session id from page to page.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "managerdb/CacheValue.h"
#include "managerdb/Database.h"
#include "managerdb/SessionStore.h"
#include "managerdb/VQCache.h"
#include "tests/support/CgiRunner.h"
#include "tests/support/ConnectedConsole.h"
#include "tests/support/ConsoleBrowser.h"
#include "tests/support/LeftoverCheck.h"
#include "tests/support/StandinDialogue.h"
#include "tests/support/StandinServers.h"
#include "tests/support/TemplateDump.h"

namespace {

using testsupport::rowsOf;

using testsupport::ConsoleBrowser;
using testsupport::TemplateDump;
using testsupport::TestTree;
using Vars = std::map<std::string, std::optional<std::string>>;
using Map = CacheValue::Map;

std::string sql(const TestTree& tree, const std::string& statement) {
  return testsupport::runProgram({"sqlite3", tree.configDb(), statement}).out;
}

void expectVars(const TemplateDump& dump, const Vars& expected, const std::string& what) {
  for (const auto& [name, value] : expected) EXPECT_EQ(dump.var(name), value) << what << ": " << name;
}

class ManagerPages : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::installTestTemplates(tree);
    tree.writeConfig("");
  }

  // A browser logged in as name (the manager user is made first when it is
  // not the initial administrator).
  ConsoleBrowser loggedIn(const std::string& name, const std::string& password) {
    ConsoleBrowser browser(tree);
    TemplateDump page = browser.login(name, password);
    EXPECT_EQ(page.var("userIsLogged"), "1") << name;
    return browser;
  }

  // Adds a manager user through the initial administrator.
  void addUser(const std::string& name, const std::string& password, bool administrator = false) {
    ConsoleBrowser admin = loggedIn("viverezid", "viverezid");
    TemplateDump page = admin.post("action=confManagerUsers",
                                   "op=Add&vqman_new_usr_name=" + name + "&vqman_new_usr_pass1=" + password +
                                       "&vqman_new_usr_pass2=" + password +
                                       (administrator ? "&vqman_new_usr_isadmin=1" : ""));
    ASSERT_EQ(page.var("OPERATIONMESSAGE"), "add.administrators.ok-- separator --" + name);
  }

  // Writes cache records of browser's session as earlier requests (of the
  // server pages, for instance) would have left them: the manager record's
  // entries and server records by host and port.
  void seed(const ConsoleBrowser& browser, const std::map<std::string, Map>& manager,
            const std::map<std::string, Map>& servers = {}) {
    Database db(tree.sessionDb(), false);
    ASSERT_TRUE(db.isOpen());
    SessionStore store(db, "sessions");
    const std::string prefix = "vq_" + browser.sessionId() + "_";
    auto record = store.open(prefix + "VIVerezid-console.example.test_8080", VQCacheIDgenerator::generate_id);
    for (const auto& [key, value] : manager) record->set(key, value);
    for (const auto& [hostPort, entries] : servers) {
      auto server = store.open(prefix + hostPort, VQCacheIDgenerator::generate_id);
      for (const auto& [key, value] : entries) server->set(key, value);
    }
    ASSERT_EQ(store.writeBack(), SessionStore::WriteBack::Stored);
  }

  // Logs browser in to each of the stand-in servers hosts as vqadmin, as
  // the server page does; their pools, registered for the suite's final
  // check.
  std::vector<pid_t> connect(ConsoleBrowser& browser, const std::vector<std::string>& hosts) {
    std::vector<pid_t> pools;
    for (const std::string& host : hosts) {
      TemplateDump page = browser.post("action=Server_Only_Login", "vqserver_name=" + host +
                                                                       "&portnumber=22&vqserver_login=vqadmin"
                                                                       "&vqserver_pass=vqadmin123");
      EXPECT_EQ(page.var("vqserver.login"), "vqadmin") << host;
      const pid_t pool = testsupport::rememberedPool(tree, testsupport::serverRecordId(browser.sessionId(), host));
      EXPECT_GT(pool, 0) << host;
      if (pool > 0) testsupport::rememberPool(pool);
      pools.push_back(pool);
    }
    return pools;
  }

  // The page of the next request of a browser session whose login a change
  // of its user ended: the login form, which says why; the servers it was
  // connected to were told bye (but the first lost ones, whose connection
  // is gone) and their pools have ended; nothing of the session's records
  // is left.
  void expectLoginEnded(ConsoleBrowser& browser, const std::vector<std::string>& hosts,
                        const std::vector<pid_t>& pools, std::vector<testsupport::ServerTranscript>& sent,
                        const std::string& what, std::size_t lost = 0) {
    const std::string id = browser.sessionId();
    expectVars(browser.get("action=sessionList"),
               {{"SHOWLOGINFORM", "1"},
                {"OPERATIONMESSAGE_MANAGER", "login.viverezid.ended"},
                {"userIsLogged", "0"},
                {"viverezid_userName", std::nullopt},
                {"userIsVIVerezidAdmin", std::nullopt},
                {"Connected_Hosts_List", "0"},
                {"SHOWLISTSESSION", std::nullopt},
                {"SHOWERRORPAGE", std::nullopt}},
               what);
    EXPECT_EQ(browser.last().err, "") << what;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      EXPECT_EQ(testsupport::commandLines(sent[i].fresh(), "bye").size(), i < lost ? 0u : 1u)
          << what << ": " << hosts[i];
      EXPECT_TRUE(testsupport::waitForPoolEnd(pools[i])) << what << ": " << hosts[i];
      EXPECT_FALSE(testsupport::poolFilesExist(pools[i])) << what << ": " << hosts[i];
      EXPECT_EQ(testsupport::storedRecord(tree, testsupport::serverRecordId(id, hosts[i])), std::nullopt) << what;
    }
    EXPECT_EQ(testsupport::storedRecord(tree, testsupport::managerRecordId(id)), std::nullopt) << what;
    // Once is enough: the next page is an ordinary one of a visitor.
    expectVars(browser.get("action=showManager"),
               {{"userIsLogged", std::nullopt}, {"OPERATIONMESSAGE_MANAGER", std::nullopt}, {"SHOWLOGGEDIN", "1"}},
               what);
  }

  TestTree tree;
};

// Two connected servers, as the server login leaves them.
const Map kConnected{{"server_name", "s1;s2;"},
                     {"server_host", "h1;h2;"},
                     {"server_port", "22;2222;"},
                     {"server_version", "3;3;"}};
const Map kAdminLogin{{"userislogged", "1"},
                      {"username", "viverezid"},
                      {"isadmin", "1"},
                      {"manager_profile", "Administrator"}};

TEST_F(ManagerPages, LogoutButtonFollowsWhereTheUserWorks) {
  struct Case {
    const char* what;
    Map loggedTo;
    bool connected;
    Vars page;
  } cases[] = {
      {"a manager page without a manager login", Map{{"name", "viverezid"}, {"vqserver", "h1"}}, true,
       {{"OPERATIONMESSAGE", "not.logout.before.login.manager"}, {"SHOWLOGGEDIN", "1"}, {"SHOWSINGLESERVER", std::nullopt}}},
      {"a server page without a server login", Map{{"name", "vqserver"}, {"vqmanager", "viverezid"}}, false,
       {{"OPERATIONMESSAGE", "not.logout.before.login.server"}, {"SHOWSINGLESERVER", "1"}}},
      {"a manager page while servers are connected: the first server's page",
       Map{{"name", "viverezid"}, {"vqmanager", "viverezid"}, {"vqserver", "h2"}}, true,
       {{"SHOWSINGLESERVER", "1"}, {"WORKING_VQSERVER_HOST", "h1"}, {"WORKING_VQSERVER_NAME", "s1"},
        {"SHOWLOGINFORM", std::nullopt}, {"userIsLogged", "1"}}},
      {"a server page: the server logout", Map{{"name", "h1"}, {"vqmanager", "viverezid"}, {"vqserver", "h1"}}, true,
       {{"SHOWSINGLESERVER", "1"}, {"SHOWLOGINFORM", std::nullopt}}},
      {"nothing to log out of, but a manager page was seen", Map{{"name", "h1"}, {"vqmanager", "viverezid"}}, false,
       {{"SHOWSINGLESERVER", std::nullopt}, {"SHOWLOGINFORM", std::nullopt}, {"OPERATIONMESSAGE", std::nullopt}}},
  };
  for (const Case& c : cases) {
    ConsoleBrowser browser(tree);
    browser.get("action=aboutVIVerezid");
    std::map<std::string, Map> manager{{"viverezid", kAdminLogin}, {"check_loggedTo", c.loggedTo}};
    if (c.connected) manager["Connected_Servers_List"] = kConnected;
    seed(browser, manager);
    expectVars(browser.get("action=semaphore_logout"), c.page, c.what);
    // Nothing was logged out.
    EXPECT_EQ(browser.get("action=aboutVIVerezid").var("userIsLogged"), "1") << c.what;
  }
}

TEST_F(ManagerPages, WhileWorkingOnAServerAFailedLoginKeepsTheManagerLogin) {
  ConsoleBrowser browser(tree);
  browser.get("action=aboutVIVerezid");
  seed(browser,
       {{"viverezid", kAdminLogin},
        {"check_loggedTo", Map{{"name", "h1"}, {"vqmanager", "viverezid"}, {"vqserver", "h1"}}},
        {"Connected_Servers_List", kConnected}},
       {{"h1_22", {{"loginHash", Map{{"login", "admin"}}}}}});
  expectVars(browser.login("viverezid", "wrong"),
             {{"OPERATIONMESSAGE", "login.viverezid.failed"}, {"SHOWLOGGEDIN", "1"}, {"OPERATIONMESSAGE_MANAGER", std::nullopt}},
             "wrong password");
  // The server login is remembered: the empty field is told on the page.
  expectVars(browser.login("viverezid", ""),
             {{"OPERATIONMESSAGE", "login.vqserver.failed.empty.fields"}, {"SHOWLOGGEDIN", "1"},
              {"SHOWMANAGERLOGINFORM", std::nullopt}},
             "empty password");
  expectVars(browser.get("action=showManager"), {{"userIsLogged", "1"}, {"userIsVIVerezidAdmin", "1"}}, "still logged in");

  // The registry refuses to touch a connected server and says where the
  // user is connected.
  TemplateDump page = browser.post("action=confManagerServers.del&vqserver=s1", "op=Delete");
  EXPECT_EQ(page.var("OPERATIONMESSAGE"), "no.operation.servers.loggedin-- separator --s1");
  page = browser.get("action=confManagerServers&vqserver_connecting=h1");
  EXPECT_EQ(page.var("OPERATIONMESSAGE"), "server.already.connected-- separator --h1");
  page = browser.get("action=confManagerServers&vqserver_connecting=h9");
  EXPECT_EQ(page.var("OPERATIONMESSAGE"), "another.server.already.connected-- separator --h1-- addMessage --h9");

  // The manager logout waits until no server is connected.
  expectVars(browser.get("action=logout"), {{"SHOWSINGLESERVER", "1"}, {"WORKING_VQSERVER_HOST", "h1"}}, "logout");
  EXPECT_EQ(browser.get("action=showManager").var("userIsLogged"), "1");
}

TEST_F(ManagerPages, AdministratorLogsInManagesAndLogsOut) {
  ConsoleBrowser browser(tree);
  // The frame page's body: the login form.
  TemplateDump page = browser.get("action=showLoginForm");
  expectVars(page, {{"SHOWLOGINFORM", "1"}, {"SHOWLOGGEDIN", std::nullopt}, {"userIsLogged", std::nullopt}}, "form");

  page = browser.login("viverezid", "viverezid");
  expectVars(page,
             {{"OPERATIONMESSAGE", "login.viverezid.ok.admin"},
              {"SHOWLOGGEDIN", "1"},
              {"userIsLogged", "1"},
              {"viverezid_userName", "viverezid"},
              {"userIsVIVerezidAdmin", "1"},
              {"viverezid.profile", "Administrator"}},
             "login");

  // The next request finds the login in the manager record.
  page = browser.get("action=showManager");
  expectVars(page,
             {{"SHOWLOGGEDIN", "1"},
              {"userIsLogged", "1"},
              {"viverezid_userName", "viverezid"},
              {"userIsVIVerezidAdmin", "1"},
              {"viverezid.profile", "Administrator"},
              {"OPERATIONMESSAGE", std::nullopt}},
             "manager page");
  page = browser.get("action=aboutVIVerezid");
  EXPECT_EQ(page.var("ABOUTVIVEREZID"), "1");

  // A manager user.
  page = browser.post("action=confManagerUsers",
                      "op=Add&vqman_new_usr_name=ann&vqman_new_usr_pass1=secret1&vqman_new_usr_pass2=secret1");
  EXPECT_EQ(page.var("OPERATIONMESSAGE"), "add.administrators.ok-- separator --ann");
  EXPECT_EQ(page.var("SHOWCONFIGURATIONVIVEREZIDUSERSFORM"), "1");
  EXPECT_EQ(rowsOf(page, "VIVEREZIDUSERSLIST", {"row_even", "name", "type", "is_self"}),
            (std::vector<std::string>{"0 ann Manager 0", "1 viverezid Administrator 1"}));

  // A server in the registry, listed with the initial one.
  page = browser.post("action=confManagerServers.add", "op=add&name=alpha&hostname=alpha.example.test&portnumber=2222");
  EXPECT_EQ(page.var("OPERATIONMESSAGE"), "add.servers.ok-- separator --alpha");
  EXPECT_EQ(page.var("SHOWCONFIGURATIONVIVEREZIDSERVERSFORM"), "1");
  EXPECT_EQ(rowsOf(page, "VQSERVERSLIST", {"name", "hostname", "portnumber"}),
            (std::vector<std::string>{"alpha alpha.example.test 2222", "localhost localhost 22"}));
  EXPECT_EQ(sql(tree, "SELECT user_name, name, hostname, portnumber FROM server ORDER BY name"),
            "viverezid|alpha|alpha.example.test|2222\nviverezid|localhost|localhost|22\n");

  // The own password.
  page = browser.post("action=confManagerAccount", "op=change&vqman_usr_pass1=newpass1&vqman_usr_pass2=newpass1");
  expectVars(page,
             {{"OPERATIONMESSAGE", "modify.account.viverezid.password.ok"},
              {"SHOWMYACCOUNT", "0"},
              {"SHOWLOGGEDIN", "1"},
              {"viverezid_userName", "viverezid"}},
             "password");

  // The logout button.
  page = browser.get("action=semaphore_logout");
  expectVars(page, {{"SHOWLOGINFORM", "1"}, {"userIsLogged", "0"}}, "logout");
  page = browser.get("action=showLoginForm");
  expectVars(page, {{"SHOWLOGINFORM", "1"}, {"userIsLogged", std::nullopt}, {"viverezid_userName", std::nullopt}},
             "after logout");
  // The manager record is gone with the logout.
  EXPECT_EQ(testsupport::runProgram({"sqlite3", tree.sessionDb(),
                                     "SELECT count(*) FROM sessions WHERE id LIKE '%VIVerezid-%'"})
                .out,
            "0\n");

  // The new password counts, the old one no longer.
  ConsoleBrowser other(tree);
  EXPECT_EQ(other.login("viverezid", "viverezid").var("OPERATIONMESSAGE_MANAGER"), "login.viverezid.failed");
  EXPECT_EQ(other.login("viverezid", "newpass1").var("OPERATIONMESSAGE"), "login.viverezid.ok.admin");
  // And the new manager user logs in as a manager.
  ConsoleBrowser ann(tree);
  expectVars(ann.login("ann", "secret1"),
             {{"OPERATIONMESSAGE", "login.viverezid.ok"},
              {"userIsVIVerezidAdmin", "0"},
              {"viverezid.profile", "Manager"}},
             "ann");
  expectVars(ann.get("action=showManager"),
             {{"userIsLogged", "1"}, {"userIsVIVerezidAdmin", "0"}, {"viverezid.profile", "Manager"}}, "ann later");
  // Her users page marks her own row: the only one whose password she may change.
  EXPECT_EQ(rowsOf(ann.get("action=confManagerUsers"), "VIVEREZIDUSERSLIST", {"name", "is_self"}),
            (std::vector<std::string>{"ann 1", "viverezid 0"}));
}

TEST_F(ManagerPages, RefusedLogins) {
  addUser("ann", "secret1");
  struct Case {
    const char* what;
    std::string body;
    Vars page;
    Vars next;  // the following request's login state
  } cases[] = {
      {"wrong password",
       "viverezid_login=viverezid&viverezid_pass=wrong",
       {{"OPERATIONMESSAGE_MANAGER", "login.viverezid.failed"},
        {"SHOWMANAGERLOGINFORM", "1"},
        {"SHOWLOGINFORM", "0"},
        {"OPERATIONMESSAGE", std::nullopt}},
       {{"userIsLogged", "0"}, {"viverezid_userName", std::nullopt}, {"userIsVIVerezidAdmin", std::nullopt},
        {"viverezid.profile", std::nullopt}}},
      {"no such user",
       "viverezid_login=nobody&viverezid_pass=whatever",
       {{"OPERATIONMESSAGE_MANAGER", "login.viverezid.failed"}, {"SHOWMANAGERLOGINFORM", "1"}},
       {{"userIsLogged", std::nullopt}, {"viverezid_userName", std::nullopt}, {"userIsVIVerezidAdmin", std::nullopt},
        {"viverezid.profile", std::nullopt}}},
      {"empty password",
       "viverezid_login=viverezid&viverezid_pass=",
       {{"OPERATIONMESSAGE_MANAGER", "login.vqserver.failed.empty.fields"},
        {"SHOWMANAGERLOGINFORM", "1"},
        {"SHOWLOGINFORM", "0"}},
       {{"userIsLogged", std::nullopt}}},
      {"no name", "viverezid_pass=viverezid", {{"OPERATIONMESSAGE_MANAGER", "login.vqserver.failed.empty.fields"}},
       {{"userIsLogged", std::nullopt}}},
  };
  for (const Case& c : cases) {
    ConsoleBrowser browser(tree);
    expectVars(browser.post("action=userLogin", c.body), c.page, c.what);
    expectVars(browser.get("action=showManager"), c.next, c.what);
  }

  // A refused attempt ends an earlier login of the same browser session;
  // the name typed is nobody's login.
  ConsoleBrowser browser = loggedIn("viverezid", "viverezid");
  browser.login("ann", "wrong");
  expectVars(browser.get("action=showLoginForm"),
             {{"SHOWLOGINFORM", "1"},
              {"userIsLogged", "0"},
              {"viverezid_userName", std::nullopt},
              {"userIsVIVerezidAdmin", std::nullopt},
              {"viverezid.profile", std::nullopt}},
             "after a refused attempt");
  // Pages for logged-in users send the visitor to the login form.
  for (const char* action : {"confManagerUsers", "confManagerAccount", "confManagerOptions", "confManagerServers",
                             "Set_Restrictions_Connection&allowManagerConfig=Allow_All_VQservers"}) {
    ConsoleBrowser visitor(tree);
    TemplateDump page = visitor.get(std::string("action=") + action);
    expectVars(page,
               {{"SHOWLOGINFORM", "1"},
                {"userIsLogged", "0"},
                {"SHOWCONFIGURATIONVIVEREZIDUSERSFORM", std::nullopt},
                {"SHOWMYACCOUNT", std::nullopt},
                {"SHOWCONFIGURATIONVIVEREZIDOPTIONSFORM", std::nullopt},
                {"SHOWCONFIGURATIONVIVEREZIDSERVERSFORM", std::nullopt}},
               action);
  }
  EXPECT_EQ(sql(tree, "SELECT value FROM configurations"), "Allow_All_Servers\n");
}

TEST_F(ManagerPages, GuestLoginLandsOnItsOwnRegistry) {
  ConsoleBrowser guest(tree);
  TemplateDump page = guest.post("action=userLogin", "viverezid_login_as_guest=1&viverezid_login=&viverezid_pass=");
  expectVars(page,
             {{"userIsLogged", "guest"},
              {"viverezid_userName", "user_is_a_guest_user"},
              {"viverezid.profile", "guest"},
              {"user_is_guest", "guest"},
              {"userIsVIVerezidAdmin", "0"},
              {"NO_VQ_SERVER_LIST", "1"},
              {"SHOWCONFIGURATIONVIVEREZIDSERVERSFORM", "1"},
              {"SHOWLOGGEDIN", "0"}},
             "guest login");

  // Every landing page and every page of the console's administration
  // shows a guest its server registry; a guest has no account.
  for (const char* action : {"showLoginForm", "showManager", "showVQNetwork", "confManagerAccount",
                             "confManagerUsers", "confManagerOptions", "confManagerAddUser",
                             "Set_Restrictions_Connection&allowManagerConfig=Allow_All_VQservers"}) {
    page = guest.get(std::string("action=") + action);
    expectVars(page,
               {{"SHOWCONFIGURATIONVIVEREZIDSERVERSFORM", "1"},
                {"NO_VQ_SERVER_LIST", "1"},
                {"userIsLogged", "guest"},
                {"viverezid.profile", "guest"},
                {"SHOWMYACCOUNT", std::nullopt},
                {"SHOWLOGGEDIN", std::nullopt},
                {"SHOWMANAGERADDUSERFORM", std::nullopt},
                {"SHOWCONFIGURATIONVIVEREZIDOPTIONSFORM", std::nullopt}},
               action);
  }
  EXPECT_EQ(sql(tree, "SELECT value FROM configurations"), "Allow_All_Servers\n");

  // The guest's name cannot become a manager user's.
  ConsoleBrowser admin = loggedIn("viverezid", "viverezid");
  page = admin.post("action=confManagerUsers",
                    "op=Add&vqman_new_usr_name=user_is_a_guest_user&vqman_new_usr_pass1=secret1&vqman_new_usr_pass2=secret1");
  expectVars(page,
             {{"OPERATIONMESSAGE", "add.manager.user.already.exist-- separator --user_is_a_guest_user"},
              {"SHOWMANAGERADDUSERFORM", "1"},
              {"SHOWCONFIGURATIONVIVEREZIDUSERSFORM", "0"}},
             "guest name");
  EXPECT_EQ(sql(tree, "SELECT name FROM manager_user ORDER BY name"), "viverezid\n");
}

TEST_F(ManagerPages, LogoutWithoutAManagerLoginAndAGuestLogout) {
  // Nobody logged in: the login form.
  ConsoleBrowser visitor(tree);
  EXPECT_EQ(visitor.get("action=semaphore_logout").var("SHOWLOGINFORM"), "1");

  // A manager page shown without a manager login records only where the
  // user works; the logout button then runs the manager logout.
  TemplateDump page = visitor.get("action=showManager");
  expectVars(page, {{"SHOWLOGGEDIN", "1"}, {"userIsLogged", std::nullopt}}, "showManager without login");
  page = visitor.get("action=semaphore_logout");
  EXPECT_EQ(page.var("SHOWLOGINFORM"), "1");

  // A guest's logout forgets its list.
  ConsoleBrowser guest(tree);
  guest.post("action=userLogin", "viverezid_login_as_guest=1");
  guest.post("action=confManagerServers.add", "op=add&name=g1&hostname=g1.example.test&portnumber=22");
  page = guest.get("action=semaphore_logout");
  expectVars(page, {{"SHOWLOGINFORM", "1"}, {"userIsLogged", "0"}}, "guest logout");
  guest.post("action=userLogin", "viverezid_login_as_guest=1");
  EXPECT_EQ(rowsOf(guest.get("action=confManagerServers"), "VQSERVERSLIST", {"name"}), std::vector<std::string>{});
}

TEST_F(ManagerPages, OwnAccountPasswordRules) {
  struct Case {
    const char* what;
    std::string pass1, pass2;
    std::string message;
    std::optional<std::string> showLoggedIn;
    bool changed;
  } cases[] = {
      {"too short", "abcd", "abcd", "Password must contain at least 5 characters.", "0", false},
      {"too long", std::string(31, 'x'), std::string(31, 'x'), "Password must contain at least 5 characters.", "0",
       false},
      {"short and different: the mismatch is told", "abcd", "abcde", "Passwords do not match.", "0", false},
      {"different", "abcdef", "abcdeg", "Passwords do not match.", std::nullopt, false},
      {"good", "abcdef", "abcdef", "modify.account.viverezid.password.ok", "1", true},
  };
  for (const Case& c : cases) {
    ConsoleBrowser browser = loggedIn("viverezid", "viverezid");
    TemplateDump page = browser.post("action=confManagerAccount&viverezid_name=someone",
                                     "op=Save&vqman_usr_pass1=" + c.pass1 + "&vqman_usr_pass2=" + c.pass2);
    EXPECT_EQ(page.var("OPERATIONMESSAGE"), c.message) << c.what;
    EXPECT_EQ(page.var("SHOWLOGGEDIN"), c.showLoggedIn) << c.what;
    // The page names the account it changes, whatever the request says.
    EXPECT_EQ(page.var("viverezid_userName"), "viverezid") << c.what;
    ConsoleBrowser check(tree);
    EXPECT_EQ(check.login("viverezid", c.changed ? c.pass1 : "viverezid").var("userIsLogged"), "1") << c.what;
    if (c.changed) {
      browser.post("action=confManagerAccount", "op=change&vqman_usr_pass1=viverezid&vqman_usr_pass2=viverezid");
    }
  }
  // Without an op the page only shows.
  ConsoleBrowser browser = loggedIn("viverezid", "viverezid");
  expectVars(browser.get("action=confManagerAccount"),
             {{"SHOWMYACCOUNT", "1"}, {"OPERATIONMESSAGE", std::nullopt}, {"viverezid_userName", "viverezid"}},
             "show");
}

TEST_F(ManagerPages, UsersPageRightsAndRefusals) {
  addUser("ann", "secret1");
  addUser("bob", "secret2");
  ConsoleBrowser ann = loggedIn("ann", "secret1");
  ConsoleBrowser admin = loggedIn("viverezid", "viverezid");
  struct Case {
    const char* what;
    ConsoleBrowser* browser;
    std::string body;
    Vars page;
  } cases[] = {
      // A manager changes his own password (one blank at each end does not count) ...
      {"own password", &ann, "op=Modify&vqman_usr_name=ann&vqman_usr_pass1=+secret3+&vqman_usr_pass2=secret3",
       {{"OPERATIONMESSAGEPANEL", "modify.administrators.password.ok-- separator --ann"}}},
      // ... but not another user's, and deletes nobody.
      {"other's password", &ann, "op=change&vqman_usr_name=bob&vqman_usr_pass1=secret9&vqman_usr_pass2=secret9",
       {{"OPERATIONMESSAGE", "modify.administrators.restriction"}, {"OPERATIONMESSAGEPANEL", std::nullopt}}},
      {"delete as manager", &ann, "op=Delete&vqman_usr_name=bob",
       {{"OPERATIONMESSAGE", "delete.administrators.restriction"}}},
      {"add as manager", &ann,
       "op=Add&vqman_new_usr_name=carl&vqman_new_usr_pass1=secret1&vqman_new_usr_pass2=secret1",
       {{"OPERATIONMESSAGE", "add.administrators.restriction"}}},
      // Password tests: two blanks leave one, and the two differ.
      {"two leading blanks", &admin,
       "op=change&vqman_usr_name=bob&vqman_usr_pass1=++secret4&vqman_usr_pass2=secret4",
       {{"OPERATIONMESSAGEPANEL", "modify.administrators.password.mismatch"}}},
      {"short password", &admin, "op=change&vqman_usr_name=bob&vqman_usr_pass1=abc&vqman_usr_pass2=abcd",
       {{"OPERATIONMESSAGEPANEL", "modify.administrators.password.characters"}}},
      // Add: every test runs and the last fault is told.
      {"add with every fault", &admin, "op=Add&vqman_new_usr_name=&vqman_new_usr_pass1=abcd&vqman_new_usr_pass2=x",
       {{"OPERATIONMESSAGE", "add.administrators.username.empty"},
        {"SHOWMANAGERADDUSERFORM", "1"},
        {"SHOWCONFIGURATIONVIVEREZIDUSERSFORM", "0"}}},
      {"add an existing name", &admin, "op=Add&vqman_new_usr_name=bob&vqman_new_usr_pass1=abcd&vqman_new_usr_pass2=x",
       {{"OPERATIONMESSAGE", "add.manager.user.already.exist-- separator --bob"},
        {"SHOWMANAGERADDUSERFORM", "1"},
        {"SHOWCONFIGURATIONVIVEREZIDUSERSFORM", "0"}}},
      // Deletes: a user without a row is no success.
      {"delete nobody", &admin, "op=Delete&vqman_usr_name=nobody", {{"OPERATIONMESSAGE", "delete.administrators.error"}}},
      {"delete confirmation", &admin, "op=Del&vqman_usr_name=bob",
       {{"SHOWMANAGERDELETEUSERFORM", "1"}, {"vqman_usr_name", "bob"}}},
      {"delete confirmation for oneself", &admin, "op=Del&vqman_usr_name=viverezid",
       {{"OPERATIONMESSAGE", "delete.administrators.yourself"},
        {"SHOWMANAGERDELETEUSERFORM", std::nullopt},
        {"SHOWCONFIGURATIONVIVEREZIDUSERSFORM", "1"},
        {"vqman_usr_name", ""}}},
      {"the last administrator stays", &admin, "op=Remove&vqman_usr_name=viverezid",
       {{"OPERATIONMESSAGE", "delete.administrators.error"}}},
      {"view a user", &admin, "op=ViewModify&vqman_usr_name=bob",
       {{"Change_Password_tab", "1"}, {"vqman_usr_name", "bob"}, {"vqman_usr_type", "Manager"}}},
  };
  for (const Case& c : cases) {
    const bool viaRouter = c.body.rfind("op=Del&", 0) == 0 || c.body.rfind("op=ViewModify", 0) == 0;
    TemplateDump page = c.browser->post(viaRouter ? "action=viverezidUserAction" : "action=confManagerUsers", c.body);
    expectVars(page, c.page, c.what);
  }
  EXPECT_EQ(sql(tree, "SELECT name, level FROM manager_user ORDER BY name"), "ann|1\nbob|1\nviverezid|0\n");
  EXPECT_EQ(ConsoleBrowser(tree).login("ann", "secret3").var("userIsLogged"), "1");
  EXPECT_EQ(ConsoleBrowser(tree).login("bob", "secret2").var("userIsLogged"), "1");

  // The create option lets managers add managers, never administrators.
  testsupport::writeWebServerConf(tree);
  admin.post("action=confManagerOptions", "update=letManager&allowManagerCreateUser=on");
  TemplateDump page = ann.post("action=confManagerUsers",
                               "op=Add&vqman_new_usr_name=carl&vqman_new_usr_pass1=secret1&vqman_new_usr_pass2=secret1"
                               "&vqman_new_usr_isadmin=1");
  EXPECT_EQ(page.var("OPERATIONMESSAGE"), "add.administrators.restriction");
  page = ann.post("action=confManagerUsers",
                  "op=Add&vqman_new_usr_name=carl&vqman_new_usr_pass1=secret1&vqman_new_usr_pass2=secret1");
  EXPECT_EQ(page.var("OPERATIONMESSAGE"), "add.administrators.ok-- separator --carl");
  EXPECT_EQ(page.var("allowManagerCreateUser"), "1");

  // An administrator may add administrators, and then delete himself; a
  // deleted user's servers go with him.
  page = admin.post("action=confManagerUsers",
                    "op=Add&vqman_new_usr_name=dora&vqman_new_usr_pass1=secret1&vqman_new_usr_pass2=secret1"
                    "&vqman_new_usr_isadmin=1");
  EXPECT_EQ(page.var("OPERATIONMESSAGE"), "add.administrators.ok-- separator --dora");
  ConsoleBrowser bob = loggedIn("bob", "secret2");
  bob.post("action=confManagerServers.add", "op=add&name=b1&hostname=b1.example.test&portnumber=22");
  page = admin.post("action=viverezidUserAction", "op=Delete&vqman_usr_name=bob");
  EXPECT_EQ(page.var("OPERATIONMESSAGE"), "delete.administrators.ok-- separator --bob");
  page = admin.post("action=confManagerUsers", "op=Delete&vqman_usr_name=viverezid");
  EXPECT_EQ(page.var("OPERATIONMESSAGE"), "delete.administrators.ok-- separator --viverezid");
  EXPECT_EQ(sql(tree, "SELECT name, level FROM manager_user ORDER BY name"), "ann|1\ncarl|1\ndora|0\n");
  // A deleted administrator's login ends with his next request, also in
  // the browser session that deleted him.
  expectVars(admin.get("action=confManagerUsers"),
             {{"SHOWLOGINFORM", "1"}, {"OPERATIONMESSAGE_MANAGER", "login.viverezid.ended"},
              {"SHOWCONFIGURATIONVIVEREZIDUSERSFORM", std::nullopt}, {"userIsLogged", "0"}},
             "deleted himself");
  EXPECT_EQ(sql(tree, "SELECT count(*) FROM server WHERE user_name = 'bob'"), "0\n");
}

// Deleting a manager user or changing its password ends its logins in the
// other browser sessions: their next request runs logged out, shows the
// login form and logs out of every server they were connected to. A user
// who changes his own password stays logged in where he changed it.
TEST_F(ManagerPages, ChangesOfAUserEndItsLoginsElsewhere) {
  const std::vector<std::string> hosts{"localhost", "vq2.example.test"};
  testsupport::StandinServers servers(tree);
  for (const std::string& host : hosts) testsupport::addSeededServer(tree, host);
  struct Case {
    const char* what;
    bool byTheUser;  // from another browser session of the user; else from the administrator
    std::string query, form;
    Vars page;  // of the change
    std::optional<std::string> password;  // the user's afterwards; nothing: deleted
    bool firstConnectionLost = false;      // the pool of the first server was killed before
  } cases[] = {
      {"the administrator deletes the user", false, "action=viverezidUserAction", "op=Delete&vqman_usr_name=",
       {{"OPERATIONMESSAGE", "delete.administrators.ok-- separator --"}}, std::nullopt},
      {"the administrator changes the user's password", false, "action=confManagerUsers",
       "op=Modify&vqman_usr_pass1=secret7&vqman_usr_pass2=secret7&vqman_usr_name=",
       {{"OPERATIONMESSAGEPANEL", "modify.administrators.password.ok-- separator --"}}, "secret7"},
      {"the user changes his password on the account page", true, "action=confManagerAccount",
       "op=change&vqman_usr_pass1=secret7&vqman_usr_pass2=secret7",
       {{"OPERATIONMESSAGE", "modify.account.viverezid.password.ok"}}, "secret7"},
      {"the user changes his password on the users page", true, "action=confManagerUsers",
       "op=Modify&vqman_usr_pass1=secret7&vqman_usr_pass2=secret7&vqman_usr_name=",
       {{"OPERATIONMESSAGEPANEL", "modify.administrators.password.ok-- separator --"}}, "secret7"},
      {"the administrator deletes a user whose first server connection is lost", false,
       "action=confManagerUsers", "op=Delete&vqman_usr_name=",
       {{"OPERATIONMESSAGE", "delete.administrators.ok-- separator --"}}, std::nullopt, true},
  };
  int number = 0;
  for (const Case& c : cases) {
    const std::string name = "user" + std::to_string(++number);
    addUser(name, "secret1");
    ConsoleBrowser admin = loggedIn("viverezid", "viverezid");
    ConsoleBrowser changer = c.byTheUser ? loggedIn(name, "secret1") : loggedIn("viverezid", "viverezid");
    ConsoleBrowser other = loggedIn(name, "secret1");
    const std::vector<pid_t> pools = connect(other, hosts);
    std::vector<testsupport::ServerTranscript> sent;
    for (const std::string& host : hosts) sent.emplace_back(servers, host);
    for (auto& transcript : sent) transcript.fresh();
    if (c.firstConnectionLost) {
      ASSERT_EQ(kill(pools[0], SIGKILL), 0) << c.what;
      ASSERT_TRUE(testsupport::waitForPoolEnd(pools[0])) << c.what;
    }

    // The form names the user where it ends in "=".
    const std::string form = c.form.back() == '=' ? c.form + name : c.form;
    Vars page = c.page;
    for (auto& [variable, value] : page)
      if (value && value->back() == '-') *value += name;
    expectVars(changer.post(c.query, form), page, c.what);

    expectLoginEnded(other, hosts, pools, sent, c.what, c.firstConnectionLost ? 1 : 0);
    // The session that made the change goes on.
    expectVars(changer.get("action=showManager"),
               {{"userIsLogged", "1"}, {"viverezid_userName", c.byTheUser ? name : "viverezid"}}, c.what);
    EXPECT_EQ(admin.get("action=showManager").var("userIsLogged"), "1") << c.what;
    // The old password is worth nothing; a login with the new one is made
    // after the change and stays.
    EXPECT_EQ(ConsoleBrowser(tree).login(name, "secret1").var("OPERATIONMESSAGE_MANAGER"), "login.viverezid.failed")
        << c.what;
    if (c.password) {
      ConsoleBrowser again = loggedIn(name, *c.password);
      EXPECT_EQ(again.get("action=showManager").var("userIsLogged"), "1") << c.what;
    }
  }
}

// A request of a user that runs while the user is deleted writes its
// records back after the change; that brings the login back nowhere.
TEST_F(ManagerPages, ARequestRunningWhileItsUserIsDeletedKeepsNoLogin) {
  testsupport::StandinServers servers(tree);
  testsupport::addSeededServer(tree, "localhost");
  addUser("ann", "secret1");
  ConsoleBrowser admin = loggedIn("viverezid", "viverezid");
  ConsoleBrowser ann = loggedIn("ann", "secret1");
  const std::vector<pid_t> pools = connect(ann, {"localhost"});
  std::vector<testsupport::ServerTranscript> sent{testsupport::ServerTranscript(servers, "localhost")};
  sent[0].fresh();

  // The server holds the answer to the session list back until the user is
  // deleted.
  servers.setFaults("localhost", "22", "slow history 3000\n");
  TemplateDump slow;
  std::thread running([&] { slow = ann.get("action=sessionList"); });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (servers.transcript("localhost", "22").find("history\n") == std::string::npos &&
         std::chrono::steady_clock::now() < until)
    usleep(20 * 1000);
  EXPECT_EQ(admin.post("action=confManagerUsers", "op=Delete&vqman_usr_name=ann").var("OPERATIONMESSAGE"),
            "delete.administrators.ok-- separator --ann");
  running.join();
  servers.setFaults("localhost", "22", "");

  // It ran as it began, logged in, and stored its login afterwards.
  EXPECT_EQ(slow.var("SHOWLISTSESSION"), "1");
  EXPECT_EQ(testsupport::storedField(tree, testsupport::managerRecordId(ann.sessionId()), "viverezid", "userislogged"),
            "1");
  expectLoginEnded(ann, {"localhost"}, pools, sent, "after the running request");
}

// A change of a user whose logins cannot be ended (the session database
// refuses the new generation) is not made: the user is neither deleted nor
// given a new password while its logins in other browser sessions go on,
// and the page says that it failed. A delete could not be repeated once
// the user is gone.
TEST_F(ManagerPages, AChangeWhoseLoginsCannotBeEndedIsNotMade) {
  addUser("ann", "secret1", true);
  ConsoleBrowser admin = loggedIn("viverezid", "viverezid");
  ConsoleBrowser ann = loggedIn("ann", "secret1");
  const std::string refuse =
      "CREATE TRIGGER no_new_generation BEFORE INSERT ON login_revocation BEGIN SELECT RAISE(ABORT, 'refused'); END;"
      "CREATE TRIGGER no_next_generation BEFORE UPDATE ON login_revocation BEGIN SELECT RAISE(ABORT, 'refused'); "
      "END;";
  ASSERT_EQ(testsupport::runProgram({"sqlite3", tree.sessionDb(), refuse}).status, 0);
  const std::string before = sql(tree, "SELECT name, level, password FROM manager_user WHERE name = 'ann'");
  ASSERT_NE(before, "");
  struct Case {
    const char* what;
    std::string form;
  } cases[] = {
      {"a delete", "op=Delete&vqman_usr_name=ann"},
      {"a password change", "op=Modify&vqman_usr_pass1=secret7&vqman_usr_pass2=secret7&vqman_usr_name=ann"},
  };
  for (const Case& c : cases) {
    TemplateDump page = admin.post("action=confManagerUsers", c.form);
    EXPECT_EQ(page.var("SHOWERRORPAGE"), "1") << c.what;
    EXPECT_EQ(sql(tree, "SELECT name, level, password FROM manager_user WHERE name = 'ann'"), before) << c.what;
    expectVars(ann.get("action=showManager"), {{"userIsLogged", "1"}, {"userIsVIVerezidAdmin", "1"}}, c.what);
  }
}

TEST_F(ManagerPages, UsersListPagesAndSorts) {
  ConsoleBrowser admin = loggedIn("viverezid", "viverezid");
  for (int i = 0; i < 11; ++i) {
    const std::string name = "user" + std::to_string(10 + i);
    admin.post("action=confManagerUsers",
               "op=Add&vqman_new_usr_name=" + name + "&vqman_new_usr_pass1=secret1&vqman_new_usr_pass2=secret1");
  }
  TemplateDump page = admin.get("action=confManagerUsers");
  std::vector<std::string> names = rowsOf(page, "VIVEREZIDUSERSLIST", {"name"});
  ASSERT_EQ(names.size(), 10u);
  EXPECT_EQ(names.front(), "user10");
  EXPECT_EQ(page.var("LastPageNumber"), "2");
  page = admin.get("action=confManagerUsers&pageNumber=2");
  EXPECT_EQ(rowsOf(page, "VIVEREZIDUSERSLIST", {"row_even", "name"}),
            (std::vector<std::string>{"0 user20", "1 viverezid"}));
  // By level, descending: the administrator last; ascending: first.
  page = admin.get("action=confManagerUsers&order2=2&pageNumber=2");
  EXPECT_EQ(rowsOf(page, "VIVEREZIDUSERSLIST", {"type", "addOrderParam"}).back(), "Administrator &order2=2");
  page = admin.get("action=confManagerUsers&order2=1");
  EXPECT_EQ(rowsOf(page, "VIVEREZIDUSERSLIST", {"name", "type"}).front(), "viverezid Administrator");
}

TEST_F(ManagerPages, ConnectionPolicyNeedsAnAdministratorAndAKnownValue) {
  addUser("ann", "secret1");
  ConsoleBrowser ann = loggedIn("ann", "secret1");
  ConsoleBrowser admin = loggedIn("viverezid", "viverezid");
  struct Case {
    const char* what;
    ConsoleBrowser* browser;
    const char* value;
    Vars page;
    const char* stored;
  } cases[] = {
      {"a manager", &ann, "Allow_Only_Listed_VQservers",
       {{"OPERATIONMESSAGEPANEL", "modify.configuration.restriction"}, {"Restrictions_Connection_Done", std::nullopt}},
       "Allow_All_Servers\n"},
      {"an unknown value", &admin, "Allow_Everything",
       {{"OPERATIONMESSAGEPANEL", "modify.configuration.wrong.value"}, {"Restrictions_Connection_Done", std::nullopt}},
       "Allow_All_Servers\n"},
      {"listed servers", &admin, "Allow_Only_Listed_VQservers",
       {{"OPERATIONMESSAGEPANEL", "modify.configuration.ok"},
        {"Restrictions_Connection_Done", "1"},
        {"ALLOW_ONLY_LISTED_SERVER", "Allow_Only_Listed_VQservers"},
        {"ALLOW_ALL_SERVER", std::nullopt},
        {"SHOWCONFIGURATIONVIVEREZIDOPTIONSFORM", "1"}},
       "Allow_Only_Listed_VQservers\n"},
      {"all servers", &admin, "Allow_All_VQservers",
       {{"OPERATIONMESSAGEPANEL", "modify.configuration.ok"},
        {"ALLOW_ONLY_LISTED_SERVER", std::nullopt},
        {"ALLOW_ALL_SERVER", "Allow_All_VQservers"}},
       "Allow_All_VQservers\n"},
  };
  for (const Case& c : cases) {
    expectVars(c.browser->post("action=Set_Restrictions_Connection", std::string("allowManagerConfig=") + c.value),
               c.page, c.what);
    EXPECT_EQ(sql(tree, "SELECT value FROM configurations WHERE key = 'allowManagerConfig'"), c.stored) << c.what;
  }
  // A write that changes no row is a failure.
  sql(tree, "DELETE FROM configurations");
  expectVars(admin.post("action=Set_Restrictions_Connection", "allowManagerConfig=Allow_All_VQservers"),
             {{"OPERATIONMESSAGEPANEL", "modify.configuration.none"}, {"Restrictions_Connection_Done", std::nullopt}},
             "no row");
}

}  // namespace
