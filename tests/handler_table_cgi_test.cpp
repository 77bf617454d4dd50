// Every page action of the handler table, through the real executable:
// the initial administrator, logged in to the console and to a stand-in
// server, sends one request for each of the 54 actions, and the answer
// shows that the request reached the handler of that name. Each row names
// the panels and messages the page shows (every other one must be unset),
// the page the console then records as the current one, and where that is
// not yet the handler's alone, a variable, a command line the server
// receives or a record that only that handler sets, sends or changes in
// that state. An entry renamed, or pointed at another handler, fails its
// row; the two actions whose handlers show the same page in every state
// (the login form and the network page) are told apart by the table's own
// lookup, which must give 54 different handlers for the 54 names.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "managerdb/CacheValue.h"
#include "tests/support/CgiRunner.h"
#include "tests/support/ConnectedConsole.h"
#include "tests/support/StandinDialogue.h"
#include "tests/support/StandinPageTest.h"
#include "tests/support/TemplateDump.h"
#include "web/PageHandler.h"

namespace {

using testsupport::ConnectedConsole;
using testsupport::TemplateDump;
using Map = CacheValue::Map;
using Panels = std::map<std::string, std::string>;

// The stand-in's history: alice's sessions A1 and A3 run, A2 has
// finished; bob's B1 runs.
const char* const kSessions =
    "# id|display|user|remote ip|date|status|node|type|options|screensize\n"
    "A1|1001|alice|10.0.0.1|2024-06-01 10:00:00|Running||unix-kde|link=lan|1024x768\n"
    "A2|1002|alice|10.0.0.2|2024-06-02 10:00:00|Finished||unix-kde|link=lan|1024x768\n"
    "A3|1003|alice|10.0.0.3|2024-06-03 10:00:00|Running|node1.example:4000|unix-kde|link=lan|1024x768\n"
    "B1|1005|bob|10.0.0.5|2024-06-05 10:00:00|Running||unix-kde|link=lan|1024x768\n";

// A second stand-in server, and a registry entry that is never connected.
const char* const kSecondHost = "second.example";
const char* const kRegisteredHost = "registered.example";

// The panels, flags and messages of a page.
const char* const kPanels[] = {
    "SHOWERRORPAGE", "SHOWWARNINGPAGE", "ERRORMESSAGE", "OPERATIONMESSAGE", "OPERATIONMESSAGEPANEL",
    "OPERATIONMESSAGE_MANAGER", "SHOWLOGINFORM", "SHOWSINGLESERVER", "SHOWLOGGEDIN", "LOGOUT_CHECK",
    "SHOWMANAGERLOGINFORM", "ABOUTVIVEREZID", "SHOWMYACCOUNT", "SHOWCONFIGURATIONVIVEREZIDUSERSFORM",
    "SHOWMANAGERADDUSERFORM", "SHOWMANAGERDELETEUSERFORM", "Change_Password_tab",
    "SHOWCONFIGURATIONVIVEREZIDOPTIONSFORM", "Restrictions_Connection_Done", "SHOWCONFIGURATIONVIVEREZIDSERVERSFORM",
    "SHOWADDSERVERFORM", "LOADINGCOMPLETE", "SHOWSERVERACCOUNT", "SHOWSTATISTICS", "SHOWLISTSESSION",
    "SHOWSINGLESESSION", "doneActionSendMessage", "SHOWLISTUSER", "SHOWSINGLEUSER", "SHOWUSERLIST",
    "SHOWUSERACTION", "SHOWUSERADDFORM", "SHOWUSERDELETEFORM", "ISUSERADDEDSUCCESSFULLY",
    "doneActionsForEnableDisable", "SHOWLISTNODE", "SHOWNODEADDFORM", "SHOWNODEDELFORM", "ISNODEADDEDSUCCESSFULLY",
    "CONFVQPROFILESFORM", "SHOWCONFIGURATIONVQSERVERFORM", "SHOWCONFIGURATIONVQNODEFORM",
};

// The current page before each request: a handler that records none
// leaves it so.
const char* const kNoPage = "(before)";

const std::string kDownloadHeader =
    "Content-Type: application/vqs\nContent-Disposition: attachment; filename=console.vqs\nExpires: 0\n"
    "Pragma: private\n\n";

class HandlerTable : public testsupport::StandinPageTest {
 protected:
  void SetUp() override {
    StandinPageTest::SetUp();
    tree.writeFile(testsupport::standinFile("localhost", "22", "sessions"), kSessions);
    testsupport::addSeededServer(tree, kSecondHost);
    testsupport::writeWebServerConf(tree);
    tree.writeFile("share/keys/client.id_dsa.key",
                   "-----BEGIN DSA PRIVATE KEY-----\nQUJDRA==\n-----END DSA PRIVATE KEY-----\n", 0600);
    connect();
    // A registry entry of the administrator's.
    console->post("action=confManagerServers.add",
                  std::string("name=registered&hostname=") + kRegisteredHost + "&portnumber=22");
  }

  std::string managerRecord() { return testsupport::managerRecordId(console->sessionId()); }
};

// What a row expects of a variable.
struct Var {
  const char* name;
  std::optional<std::string> value;  // nothing: unset
};

struct Row {
  const char* action = "";
  std::string query = "";                         // after "action=<action>"
  std::optional<std::string> body = std::nullopt;  // a POST request when set
  Panels panels = {};                              // those of kPanels the page sets
  std::vector<Var> vars = {};                      // further variables
  std::string page = kNoPage;                      // the current page recorded afterwards
  std::string sent = "";                           // a command the server localhost receives
  std::function<void()> before = nullptr;          // makes the state of the request
  std::function<void(const TemplateDump&)> more = nullptr;  // further evidence
  bool download = false;                           // the answer is the console session file
};

TEST_F(HandlerTable, EveryActionReachesItsOwnHandler) {
  ConnectedConsole& admin = *console;
  testsupport::ServerTranscript secondSent(servers, kSecondHost);
  const std::string registeredRecord = testsupport::serverRecordId(admin.sessionId(), kRegisteredHost);

  const std::vector<Row> rows = {
      {.action = "aboutVIVerezid", .panels = {{"ABOUTVIVEREZID", "1"}}},
      {.action = "showManager", .panels = {{"SHOWLOGGEDIN", "1"}}, .page = "showManager"},
      // The login form and the network page are the same page for every
      // login state (a guest is always logged in); only a name missing
      // from the table tells them apart.
      {.action = "showLoginForm", .panels = {{"SHOWLOGGEDIN", "1"}}},
      {.action = "showVQNetwork", .panels = {{"SHOWLOGGEDIN", "1"}}},
      {.action = "confManagerAccount", .panels = {{"SHOWMYACCOUNT", "1"}}, .page = "confManagerAccount"},
      {.action = "confManagerUsers",
       .panels = {{"SHOWCONFIGURATIONVIVEREZIDUSERSFORM", "1"}, {"SHOWMANAGERADDUSERFORM", "0"}},
       .page = "confManagerUsers"},
      {.action = "confManagerAddUser", .panels = {{"SHOWMANAGERADDUSERFORM", "1"}}},
      {.action = "confManagerDelUser",
       .query = "&vqman_usr_name=someone",
       .panels = {{"SHOWMANAGERDELETEUSERFORM", "1"}},
       .vars = {{"vqman_usr_name", "someone"}}},
      {.action = "viverezidUserAction",
       .query = "&op=ViewModify",
       .panels = {{"SHOWCONFIGURATIONVIVEREZIDUSERSFORM", "1"}, {"SHOWMANAGERADDUSERFORM", "0"},
                  {"Change_Password_tab", "1"}},
       .page = "confManagerUsers"},
      {.action = "confManagerOptions",
       .panels = {{"SHOWCONFIGURATIONVIVEREZIDOPTIONSFORM", "1"}},
       .vars = {{"ALLOW_FROM_VIEW", "127.0.0.1;"}},
       .page = "confManagerOptions"},
      {.action = "Set_Restrictions_Connection",
       .body = "allowManagerConfig=Allow_All_VQservers",
       .panels = {{"SHOWCONFIGURATIONVIVEREZIDOPTIONSFORM", "1"},
                  {"Restrictions_Connection_Done", "1"},
                  {"OPERATIONMESSAGEPANEL", "modify.configuration.ok"}},
       .page = "confManagerOptions"},
      {.action = "confManagerServers",
       .panels = {{"SHOWCONFIGURATIONVIVEREZIDSERVERSFORM", "1"}, {"OPERATIONMESSAGE", ""}},
       .page = "confManagerServers",
       .more =
           [&](const TemplateDump& page) {
             EXPECT_EQ(testsupport::rowsOf(page, "VQSERVERSLIST", {"hostname"}),
                       (std::vector<std::string>{"localhost", kRegisteredHost}));
           }},
      {.action = "listServers",
       .more =
           [&](const TemplateDump& page) {
             EXPECT_EQ(testsupport::rowsOf(page, "VQSERVERSLIST", {"hostname"}),
                       (std::vector<std::string>{"localhost", kRegisteredHost}));
           }},
      {.action = "showServer",
       .panels = {{"SHOWSINGLESERVER", "1"}},
       .vars = {{"vqserver.loggedIn", "vqadmin"}, {"vqserver.login", "vqadmin"}},
       .page = "showServer"},
      {.action = "Server_Only_Login",
       .body = "vqserver_name=localhost&portnumber=22&vqserver_login=vqadmin&vqserver_pass=vqadmin123",
       .panels = {{"SHOWSINGLESERVER", "1"}, {"OPERATIONMESSAGE", "server.already.connected-- separator --localhost"}},
       .page = "showServer"},
      // Without an account name neither login step sends anything: the
      // form's own step refuses, the step of the server page keeps the
      // login there is.
      {.action = "vqserver_login_new",
       .body = "vqserver_name=localhost",
       .panels = {{"SHOWSINGLESERVER", "1"}, {"OPERATIONMESSAGE", "login.vqserver.failed"}}},
      {.action = "vqserver_login",
       .body = "vqserver_name=localhost",
       .panels = {{"SHOWSINGLESERVER", "1"}},
       .vars = {{"vqserver.loggedIn", "vqadmin"}, {"vqserver.login", ""}}},
      {.action = "launch_console", .download = true},
      {.action = "sessionList",
       .panels = {{"SHOWLISTSESSION", "1"}, {"LOADINGCOMPLETE", "1"}},
       .vars = {{"LISTSESSIONFILTERED", "0"}},
       .page = "sessionList",
       .sent = "history"},
      {.action = "sessionAction",
       .query = "&op=Details&listSessionId=A2",
       .panels = {{"SHOWSINGLESESSION", "1"}, {"LOADINGCOMPLETE", "1"}},
       .vars = {{"thisSessionId", "A2"}},
       .page = "sessionList.sessionList.bySessionId"},
      {.action = "sessionSuspend",
       .query = "&listSessionId=A1",
       .panels = {{"OPERATIONMESSAGE", "suspend.sessions.ok"}},
       .sent = "suspend"},
      {.action = "sessionTerminate",
       .query = "&listSessionId=B1",
       .panels = {{"OPERATIONMESSAGE", "terminate.sessions.ok"}},
       .sent = "terminate"},
      {.action = "broadcastMessage",
       .body = "listSessionId=A3&message=hello",
       .panels = {{"doneActionSendMessage", "1"}, {"OPERATIONMESSAGEPANEL", "send.sessions.message.ok"}},
       .sent = "message"},
      {.action = "userList",
       .panels = {{"SHOWLISTUSER", "1"}},
       .vars = {{"DONTSHOWERRORPAGE", "DONTSHOWERRORPAGE"}},
       .page = "userList",
       .sent = "userlist"},
      {.action = "showUserAddForm", .panels = {{"SHOWUSERADDFORM", "1"}}, .vars = {{"USER_DB", "1"}}},
      {.action = "userAction",
       .query = "&op=Sessions&userName=alice",
       .panels = {{"SHOWUSERACTION", "1"}, {"SHOWSINGLEUSER", "1"}},
       .page = "userList.userList.byUserName"},
      {.action = "userAdd",
       .body = "userName=newcomer&pass1=secret12&pass2=secret12",
       .panels = {{"SHOWLISTUSER", "1"},
                  {"ISUSERADDEDSUCCESSFULLY", "1"},
                  {"OPERATIONMESSAGE", "add.users.ok-- separator --newcomer"}},
       .sent = "adduser"},
      {.action = "showUserDelForm",
       .query = "&userName=frank",
       .panels = {{"SHOWUSERDELETEFORM", "1"}},
       .vars = {{"userName", "frank"}}},
      {.action = "userDel",
       .body = "userName=grace&deleteUserOption=fromVQ",
       .panels = {{"SHOWLISTUSER", "1"}, {"OPERATIONMESSAGE", "delete.users.ok-- separator --grace"}},
       .sent = "deleteuser"},
      {.action = "userChangePassword",
       .body = "userName=heidi&newpassword=newpass1&newpassword2=newpass1",
       .panels = {{"SHOWSINGLEUSER", "1"}, {"OPERATIONMESSAGEPANEL", "modify.users.ok-- separator --heidi"}},
       .sent = "passwd"},
      {.action = "userEnable",
       .query = "&userName=bob",
       .panels = {{"SHOWLISTUSER", "1"},
                  {"SHOWSINGLEUSER", "1"},
                  {"doneActionsForEnableDisable", "1"},
                  {"OPERATIONMESSAGE", "enable.users.ok-- separator --bob"}},
       .sent = "enableuser"},
      {.action = "userDisable",
       .query = "&userName=ivan",
       .panels = {{"SHOWLISTUSER", "1"},
                  {"SHOWSINGLEUSER", "1"},
                  {"doneActionsForEnableDisable", "1"},
                  {"OPERATIONMESSAGE", "disable.users.ok-- separator --ivan"}},
       .sent = "disableuser"},
      {.action = "userToggleEnableDisable",
       .query = "&userName=erin",
       .panels = {{"SHOWLISTUSER", "1"},
                  {"doneActionsForEnableDisable", "1"},
                  {"OPERATIONMESSAGE", "enable.disable.users.ok-- separator --erin enabled"}},
       .sent = "enableuser"},
      {.action = "nodeList",
       .panels = {{"SHOWLISTNODE", "1"}},
       .vars = {{"NONODE", "0"}},
       .page = "nodeList",
       .sent = "nodelist"},
      {.action = "showNodeAddForm", .panels = {{"SHOWNODEADDFORM", "1"}}},
      {.action = "showNodeDelForm",
       .query = "&nodeName=node2.example%3A4000",
       .panels = {{"SHOWNODEDELFORM", "1"}},
       .vars = {{"nodeName", "node2.example:4000"}}},
      // The dispatcher of the node forms refuses them itself on a server
      // without load balancing; the forms never ask.
      {.action = "nodeAction",
       .query = "&op=Add",
       .panels = {{"SHOWERRORPAGE", "1"}, {"ERRORMESSAGE", "Multi-node capabilities are not enabled on this server."}},
       .before = [&] { setServerKey("EnableLoadBalancing", "0"); },
       .more = [&](const TemplateDump&) { setServerKey("EnableLoadBalancing", "1"); }},
      {.action = "nodeAdd",
       .body = "NodeHostName=node9.example&nodePort=4000&ConnectionTypeNode=vq",
       .panels = {{"SHOWLISTNODE", "1"},
                  {"SHOWNODEADDFORM", "0"},
                  {"ISNODEADDEDSUCCESSFULLY", "1"},
                  {"OPERATIONMESSAGE", "add.nodes.ok-- separator --node9.example"}},
       .sent = "nodeadd"},
      {.action = "nodeStart",
       .query = "&nodeName=node2.example%3A4000",
       .panels = {{"SHOWLISTNODE", "1"},
                  {"ISNODEADDEDSUCCESSFULLY", "1"},
                  {"OPERATIONMESSAGE", "start.nodes.ok-- separator --node2.example:4000"}},
       .sent = "nodestart"},
      {.action = "nodeStop",
       .query = "&nodeName=node3.example%3A22",
       .panels = {{"SHOWLISTNODE", "1"},
                  {"ISNODEADDEDSUCCESSFULLY", "1"},
                  {"OPERATIONMESSAGE", "stop.nodes.ok-- separator --node3.example:22"}},
       .sent = "nodestop"},
      {.action = "nodeDel",
       .query = "&nodeName=node1.example%3A4000",
       .panels = {{"SHOWLISTNODE", "1"},
                  {"ISNODEADDEDSUCCESSFULLY", "1"},
                  {"OPERATIONMESSAGE", "del.nodes.none.is.restrictions-- separator --node1.example:4000"}},
       .sent = "nodedel"},
      {.action = "showProfiles",
       .query = "&userName=alice",
       .vars = {{"old_allowed_sessions", "unix-kde"}, {"old_denied_services", "printers"}},
       .sent = "rulelist"},
      {.action = "confVQProfiles",
       .query = "&userName=alice",
       .panels = {{"CONFVQPROFILESFORM", "1"}},
       .vars = {{"PROFILES_USERNAME", "alice"}}},
      {.action = "confVQServer", .panels = {{"SHOWCONFIGURATIONVQSERVERFORM", "1"}}, .page = "confVQServer"},
      {.action = "confVQNode", .panels = {{"SHOWCONFIGURATIONVQNODEFORM", "1"}}, .page = "confVQServer"},
      {.action = "vqserver_account", .panels = {{"SHOWSERVERACCOUNT", "1"}}},
      {.action = "reloadData",
       .panels = {{"LOADINGCOMPLETE", "1"}},
       .vars = {{"REFRESH_SECONDS", "2"}},
       .sent = "userlist"},
      {.action = "nop", .vars = {{"Connected_Hosts_List", "localhost;"}}, .sent = "nop"},
      {.action = "statistics",
       .panels = {{"SHOWSTATISTICS", "1"}},
       .vars = {{"STATS_PERIOD", "hourly"}},
       .page = "statistics",
       .sent = "getstat"},
      // A console page is current, but the record knows only the server's
      // login: the logout button refuses.
      {.action = "semaphore_logout",
       .panels = {{"SHOWLOGGEDIN", "1"}, {"OPERATIONMESSAGE", "not.logout.before.login.manager"}},
       .before =
           [&] {
             testsupport::storeEntries(tree, managerRecord(),
                                       {{"check_loggedTo", Map{{"name", "viverezid"}, {"vqserver", "localhost"}}}});
           },
       .more =
           [&](const TemplateDump&) {
             testsupport::storeEntries(
                 tree, managerRecord(),
                 {{"check_loggedTo", Map{{"name", "localhost"}, {"vqserver", "localhost"}, {"vqmanager", "viverezid"}}}});
           }},
      // The registry entry has a record of its own, which goes.
      {.action = "__deleteSession",
       .query = std::string("&vqserver=") + kRegisteredHost,
       .before = [&] { testsupport::storeEntries(tree, registeredRecord, {{"loginHash", Map{{"login", ""}}}}); },
       .more =
           [&](const TemplateDump&) {
             EXPECT_FALSE(testsupport::storedRecord(tree, registeredRecord));
             EXPECT_EQ(testsupport::storedField(tree, testsupport::serverRecordId(admin.sessionId(), "localhost"),
                                                "loginHash", "login"),
                       "vqadmin");
           }},
      // No console logout while servers are connected: the first one's
      // page, whichever server the request named.
      {.action = "logout",
       .query = std::string("&vqserver=") + kSecondHost,
       .panels = {{"SHOWSINGLESERVER", "1"}},
       .vars = {{"WORKING_VQSERVER_HOST", "localhost"}, {"vqserver.loggedIn", "vqadmin"}},
       .page = "showServer",
       .before = [&] { admin.connect(kSecondHost, "vqadmin", "vqadmin123"); }},
      {.action = "vqserver_logout",
       .query = std::string("&vqserver=") + kSecondHost,
       .panels = {{"SHOWLOGGEDIN", "1"}, {"LOGOUT_CHECK", "1"}},
       .vars = {{"ALL_CONNECTED_SERVERS", "localhost;"}},
       .page = "showManager",
       .more = [&](const TemplateDump&) { EXPECT_EQ(testsupport::commandLines(secondSent.fresh(), "bye").size(), 1u); }},
      {.action = "userLogin",
       .body = "viverezid_login=viverezid&viverezid_pass=viverezid",
       .panels = {{"SHOWLOGGEDIN", "1"}, {"OPERATIONMESSAGE", "login.viverezid.ok.admin"}},
       .page = "showManager"},
  };

  // 54 names, 54 handlers.
  std::set<Actions::PageHandler> handlers;
  for (const Row& row : rows) handlers.insert(Actions::findPageHandler(row.action));
  handlers.erase(nullptr);
  EXPECT_EQ(rows.size(), 54u);
  EXPECT_EQ(handlers.size(), rows.size());

  for (const Row& row : rows) {
    SCOPED_TRACE(row.action);
    testsupport::storeEntries(tree, managerRecord(), {{"current_page", Map{{"page", kNoPage}}}});
    if (row.before) row.before();
    sent.fresh();
    const std::string query = std::string("action=") + row.action + row.query;
    if (row.download) {
      const testsupport::RunResult r = testsupport::cgiGet(tree, query, admin.sessionId());
      EXPECT_EQ(r.out.substr(0, kDownloadHeader.size()), kDownloadHeader);
      EXPECT_NE(r.out.find("<option key=\"User\" value=\"vqadmin\" />"), std::string::npos) << r.out;
      continue;
    }
    const TemplateDump page = row.body ? admin.post(query, *row.body) : admin.get(query);
    for (const char* panel : kPanels) {
      auto expected = row.panels.find(panel);
      EXPECT_EQ(page.var(panel), expected == row.panels.end() ? std::nullopt : std::optional(expected->second))
          << panel;
    }
    for (const Var& var : row.vars) EXPECT_EQ(page.var(var.name), var.value) << var.name;
    EXPECT_EQ(testsupport::storedField(tree, managerRecord(), "current_page", "page"), row.page);
    if (!row.sent.empty()) {
      const std::string received = sent.fresh();
      EXPECT_FALSE(testsupport::commandLines(received, row.sent).empty()) << row.sent << " in\n" << received;
    }
    if (row.more) row.more(page);
  }
}

}  // namespace
