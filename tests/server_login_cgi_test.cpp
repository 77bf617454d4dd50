// The server login road through the real executable, run as a CGI program
// against a private tree whose ssh client is the stand-in server: logging
// in to a server, later requests that reuse its connection pool, the
// server page, logging out, and the roads that refuse, fail or find the
// connection gone. Every test ends the pools it made.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "managerdb/SessionRecord.h"
#include "managerdb/VQCache.h"
#include "serverdata/ManagerRecordKeys.h"
#include "tests/support/CgiRunner.h"
#include "tests/support/ConnectedConsole.h"
#include "tests/support/LeftoverCheck.h"
#include "tests/support/LinkRequest.h"
#include "tests/support/StandinDialogue.h"
#include "tests/support/StandinServers.h"
#include "tests/support/TemplateDump.h"
#include "web/TemplateEscape.h"

namespace {

using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::TemplateDump;
using testsupport::TestTree;
using Map = CacheValue::Map;
using Fields = std::vector<std::pair<std::string, std::string>>;

const std::string kCookie = "ServerLoginTestSessionIdOf32Char";
const std::string kOtherCookie = "AnotherBrowserSessionIdOf32Chars";
const std::string kHtmlHeader = "Content-Type: text/html\nCache-Control: no-cache, no-store\nPragma: no-cache\n\n";
// What the console sends to set a new connection up and log in as vqadmin.
const std::string kLoginLines =
    "set auth_mode password\nset verbose_mode 1\nset shell_mode shell\nlogin\nvqadmin\nvqadmin123\n";

std::string managerRecordOf(const std::string& cookie) { return testsupport::managerRecordId(cookie); }
std::string serverRecordOf(const std::string& cookie, const std::string& host, const std::string& port = "22") {
  return testsupport::serverRecordId(cookie, host, port);
}

Fields loginFields(const std::string& host, const std::string& user, const std::string& password,
                   const std::string& port = "22") {
  return {{"vqserver_name", host}, {"portnumber", port}, {"vqserver_login", user}, {"vqserver_pass", password}};
}

class ServerLoginRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::installTestTemplates(tree);
    tree.writeConfig("");
    ASSERT_EQ(testsupport::cgiGet(tree, "").status, 0);
    testsupport::addSeededServer(tree, "localhost");
  }

  // The manager user "viverezid" logged in to the console, on its pages.
  void seedManagerLogin(const std::string& cookie = kCookie) {
    seed(managerRecordOf(cookie),
         {{"viverezid", Map{{"username", "viverezid"},
                            {"userislogged", "1"},
                            {"isadmin", "1"},
                            {"manager_profile", "Administrator"}}},
          {"check_loggedTo", Map{{"name", "viverezid"}, {"vqmanager", "viverezid"}}}});
  }

  void seed(const std::string& id, const Map& entries) { testsupport::storeEntries(tree, id, entries); }

  // A record as the session database holds it; nothing when it has none.
  std::optional<SessionRecord> record(const std::string& id) { return testsupport::storedRecord(tree, id); }

  // The text of field of entry in the record id ("(none)" when missing).
  std::string field(const std::string& id, const std::string& entry, const std::string& name) {
    return testsupport::storedField(tree, id, entry, name);
  }

  // The connection ids remembered for a server.
  std::vector<std::string> remembered(const std::string& host, const std::string& cookie = kCookie) {
    std::vector<std::string> ids;
    std::optional<SessionRecord> found = record(serverRecordOf(cookie, host));
    if (!found) return ids;
    if (CacheValue* connections = found->get("rhConnections"))
      if (const Map* map = connections->asMap())
        for (const auto& [id, value] : *map) ids.push_back(id);
    return ids;
  }

  // The id of the one pool remembered for host ("<pid>-<token>").
  std::string idOf(const std::string& host, const std::string& cookie = kCookie) {
    std::vector<std::string> ids = remembered(host, cookie);
    EXPECT_EQ(ids.size(), 1u) << host;
    return ids.size() == 1 ? ids.front() : "";
  }

  // The one pool remembered for host, registered for the final check.
  pid_t poolOf(const std::string& host, const std::string& cookie = kCookie) {
    const pid_t pid = testsupport::poolPid(idOf(host, cookie));
    if (pid > 0) testsupport::rememberPool(pid);
    return pid;
  }

  std::string transcript(const std::string& host = "localhost") {
    const std::string file = testsupport::standinFile(host, "22", "transcript");
    return tree.exists(file) ? tree.readFile(file) : "";
  }

  TemplateDump page(const RunResult& r, const std::string& what) {
    EXPECT_EQ(r.status, 0) << what << ": " << r.err;
    EXPECT_EQ(r.err, "") << what;
    EXPECT_EQ(r.out.substr(0, kHtmlHeader.size()), kHtmlHeader) << what;
    try {
      return testsupport::parseHtmlResponse(r.out);
    } catch (const std::exception& e) {
      ADD_FAILURE() << what << ": " << e.what() << "\n" << r.out;
      return {};
    }
  }

  TemplateDump get(const std::string& query, const std::string& cookie = kCookie) {
    return page(testsupport::cgiGet(tree, query, cookie), query);
  }

  TemplateDump post(const std::string& action, const Fields& fields, const std::string& cookie = kCookie) {
    std::string body = "page=body&action=" + action;
    for (const auto& [name, value] : fields) body += "&" + name + "=" + Web::urlEncode(value);
    return page(testsupport::cgiPost(tree, "", body, cookie), body);
  }

  // A request that (like the pool it forks) gives up on a silent server
  // after 1.5 s: the test build takes the deadline from its environment.
  RunOptions shortDeadline(const std::string& query, const std::string& body = "") {
    RunOptions options = testsupport::cgiOptions(query, body, kCookie);
    options.env["VIVEREZID_TEST_REPLY_DEADLINE_MS"] = "1500";
    return options;
  }

  // Logs in to localhost with such a request; returns its pool.
  pid_t loginWithShortDeadline() {
    std::string body = "page=body&action=Server_Only_Login";
    for (const auto& [name, value] : loginFields("localhost", "vqadmin", "vqadmin123"))
      body += "&" + name + "=" + Web::urlEncode(value);
    page(testsupport::runViverezid(tree, shortDeadline("", body)), "login");
    return poolOf("localhost");
  }

  // Logs out of host and checks that its pool has ended and removed its
  // pipes.
  void logoutAndCheckPoolEnd(const std::string& host, pid_t pool, const std::string& cookie = kCookie) {
    get("page=body&action=vqserver_logout&vqserver=" + host, cookie);
    EXPECT_TRUE(testsupport::waitForPoolEnd(pool)) << host;
    EXPECT_FALSE(testsupport::poolFilesExist(pool)) << host;
  }

  TestTree tree;
  testsupport::StandinServers servers{tree};
};

// The main road: log in to the registered stand-in server, reuse its pool in
// later requests, see the account on the server page, log out.
TEST_F(ServerLoginRoad, LoginReusesThePoolAcrossRequestsAndLogoutEndsIt) {
  seedManagerLogin();
  TemplateDump before = get("page=body&action=showServer&vqserver=localhost");
  EXPECT_EQ(before.var("SHOWSINGLESERVER"), "1");
  EXPECT_EQ(before.var("vqserver.name"), "localhost");  // the registry's name
  EXPECT_EQ(before.var("vqserver.loggedIn"), "");
  EXPECT_EQ(before.var("USERISADMIN"), "0");
  EXPECT_EQ(transcript(), "");  // nothing asked of a server that is not logged in

  TemplateDump in = post("Server_Only_Login", loginFields("localhost", "vqadmin", "vqadmin123"));
  const std::map<std::string, std::optional<std::string>> afterLogin = {
      {"OPERATIONMESSAGE", std::nullopt},
      {"SHOWSINGLESERVER", "1"},
      {"vqserver.loggedIn", "1"},
      {"vqserver.login", "vqadmin"},
      {"vqserver.profile", "(unimplemented)"},
      {"USERISADMIN", "1"},
      {"ALL_CONNECTED_SERVERS_NAME", "localhost;"},
      {"ALL_CONNECTED_SERVERS", "localhost;"},
      {"ALL_CONNECTED_SERVERS_VERSION", "3;"},
      {"WORKING_VQSERVER_HOST", "localhost"},
      {"WORKING_VQSERVER_NAME", "localhost"},
      {"CURRENT_SERVER_VERSION_DESCRIPTION", "Version 3.5.0-4"},
  };
  for (const auto& [name, value] : afterLogin) EXPECT_EQ(in.var(name), value) << name;
  const pid_t pool = poolOf("localhost");
  const std::string id = idOf("localhost");
  ASSERT_GT(pool, 0);
  EXPECT_TRUE(testsupport::poolFilesExist(pool));
  EXPECT_EQ(transcript(), kLoginLines + "userlevel\n");
  const std::string cookie = field(managerRecordOf(kCookie), ManagerRecord::hostKey("localhost"), "sequenceid");
  EXPECT_EQ(cookie.size(), 21u);
  EXPECT_EQ(cookie.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
            std::string::npos);
  EXPECT_EQ(field(managerRecordOf(kCookie), "check_loggedTo", "vqserver"), "localhost");
  EXPECT_EQ(testsupport::runProgram({"sqlite3", tree.configDb(),
                                     "SELECT id, name, hostname, portnumber FROM server_no_manager"})
                .out,
            kCookie + "localhost|localhost|localhost|22\n");

  // Later requests, with and without the server named, attach to the same
  // pool: the server hears one "userlevel" each and no new login.
  for (const char* query : {"page=body&action=showServer", "page=body&action=showServer&vqserver=localhost",
                            "page=menu", "page=body&action=showServer"}) {
    TemplateDump later = get(query);
    EXPECT_EQ(later.var("vqserver.login"), "vqadmin") << query;
    EXPECT_EQ(later.var("WORKING_VQSERVER_HOST"), "localhost") << query;
    EXPECT_EQ(remembered("localhost"), std::vector<std::string>{id}) << query;
  }
  // Attaching changes nothing the server record holds (its connection
  // time is refreshed once a day): a later second's page leaves it as it
  // was stored.
  const std::string storedServerRecord =
      testsupport::runProgram({"sqlite3", tree.sessionDb(),
                               "SELECT a_session FROM sessions WHERE id = '" + serverRecordOf(kCookie, "localhost") + "'"})
          .out;
  ASSERT_NE(storedServerRecord, "");
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  TemplateDump again = get("page=body&action=showServer");
  EXPECT_EQ(testsupport::runProgram({"sqlite3", tree.sessionDb(),
                                     "SELECT a_session FROM sessions WHERE id = '" +
                                         serverRecordOf(kCookie, "localhost") + "'"})
                .out,
            storedServerRecord);
  EXPECT_EQ(again.var("vqserver.loggedIn"), "vqadmin");
  EXPECT_EQ(again.var("USERISADMIN"), "1");
  EXPECT_EQ(again.var("SHOWSINGLESERVER"), "1");
  EXPECT_EQ(again.var("CURRENT_SERVER_VERSION_DESCRIPTION"), "Version 3.5.0-4");
  EXPECT_EQ(transcript(), kLoginLines + "userlevel\nuserlevel\nuserlevel\nuserlevel\nuserlevel\n");

  TemplateDump out = get("page=body&action=vqserver_logout");
  EXPECT_EQ(out.var("LOGOUT_CHECK"), "1");
  EXPECT_EQ(out.var("vqserver.loggedIn"), "0");
  EXPECT_EQ(out.var("vqserver.login"), "");
  EXPECT_EQ(out.var("ALL_CONNECTED_SERVERS"), "");
  EXPECT_EQ(out.var("ALL_CONNECTED_SERVERS_NAME"), "");
  EXPECT_TRUE(testsupport::waitForPoolEnd(pool));
  EXPECT_FALSE(testsupport::poolFilesExist(pool));
  EXPECT_EQ(transcript(), kLoginLines + "userlevel\nuserlevel\nuserlevel\nuserlevel\nuserlevel\nbye\n");
  EXPECT_EQ(record(serverRecordOf(kCookie, "localhost")), std::nullopt);
  EXPECT_EQ(field(managerRecordOf(kCookie), "Connected_Servers_List", "server_host"), "");
  EXPECT_EQ(field(managerRecordOf(kCookie), ManagerRecord::hostKey("localhost"), "sequenceid"), "");
  EXPECT_EQ(field(managerRecordOf(kCookie), "check_loggedTo", "name"), "viverezid");
  EXPECT_EQ(field(managerRecordOf(kCookie), "check_loggedTo", "vqserver"), "(none)");
  // The console login stays.
  EXPECT_EQ(field(managerRecordOf(kCookie), "viverezid", "userislogged"), "1");

  TemplateDump after = get("page=body&action=showServer&vqserver=localhost");
  EXPECT_EQ(after.var("vqserver.loggedIn"), "");
}

TEST_F(ServerLoginRoad, WrongPasswordLeavesNoPoolAndARetryWorks) {
  seedManagerLogin();
  servers.addServer("vq1.example.test", "22", {"vqadmin:vqadmin123:admin"});
  TemplateDump refused = post("Server_Only_Login", loginFields("vq1.example.test", "vqadmin", "wrong"));
  EXPECT_EQ(refused.var("OPERATIONMESSAGE"), "login.vqserver.failed");
  EXPECT_EQ(refused.var("SHOWSINGLESERVER"), "1");
  EXPECT_EQ(refused.var("SHOWLOGINFORM"), std::nullopt);
  EXPECT_EQ(refused.var("USERISADMIN"), "0");
  // The form keeps what was typed.
  EXPECT_EQ(refused.var("vqserver.host"), "vq1.example.test");
  EXPECT_EQ(refused.var("ALL_CONNECTED_SERVERS_NAME"), "0");
  // The refused attempt's pool was told bye and forgotten, the cookie
  // entry is as before.
  EXPECT_EQ(transcript("vq1.example.test"),
            "set auth_mode password\nset verbose_mode 1\nset shell_mode shell\nlogin\nvqadmin\nwrong\nbye\n");
  EXPECT_TRUE(remembered("vq1.example.test").empty());
  EXPECT_EQ(field(managerRecordOf(kCookie), ManagerRecord::hostKey("vq1.example.test"), "sequenceid"), "(none)");
  EXPECT_EQ(field(managerRecordOf(kCookie), "Connected_Servers_List", "server_host"), "(none)");

  // An empty port is the server's default port (the stand-in keeps this
  // server under port 22 only).
  TemplateDump retried = post("Server_Only_Login", loginFields("vq1.example.test", "vqadmin", "vqadmin123", ""));
  EXPECT_EQ(retried.var("OPERATIONMESSAGE"), std::nullopt);
  EXPECT_EQ(retried.var("vqserver.login"), "vqadmin");
  EXPECT_EQ(retried.var("ALL_CONNECTED_SERVERS"), "vq1.example.test;");
  // An unregistered server has no display name.
  EXPECT_EQ(retried.var("ALL_CONNECTED_SERVERS_NAME"), ";");
  const pid_t pool = poolOf("vq1.example.test");
  logoutAndCheckPoolEnd("vq1.example.test", pool);
}

// A server that echoes nothing and ends no question's line: the password
// question follows the user name's on its line, and the answer follows the
// password's. The login and its refusal are told as with any server.
TEST_F(ServerLoginRoad, AServerThatLeavesItsQuestionsLinesOpen) {
  seedManagerLogin();
  servers.setFaults("localhost", "22", "openprompts login\n");
  struct Case {
    const char* password;
    std::optional<std::string> message;
    const char* admin;
    const char* lastLine;  // the server received after the password
  };
  const Case cases[] = {
      {"wrong", "login.vqserver.failed", "0", "bye\n"},
      {"vqadmin123", std::nullopt, "1", "userlevel\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    std::string body = "page=body&action=Server_Only_Login";
    for (const auto& [name, value] : loginFields("localhost", "vqadmin", c.password))
      body += "&" + name + "=" + Web::urlEncode(value);
    // A failure shows at once, not at the minute's reply deadline.
    TemplateDump in = page(testsupport::runViverezid(tree, shortDeadline("", body)), "login");
    EXPECT_EQ(in.var("OPERATIONMESSAGE"), c.message);
    EXPECT_EQ(in.var("USERISADMIN"), c.admin);
    EXPECT_TRUE(transcript().ends_with("login\nvqadmin\n" + std::string(c.password) + "\n" + c.lastLine))
        << transcript();
  }
  EXPECT_EQ(get("page=body&action=showServer").var("vqserver.login"), "vqadmin");
  logoutAndCheckPoolEnd("localhost", poolOf("localhost"));
}

TEST_F(ServerLoginRoad, ServerThatCannotBeReachedOrSetUp) {
  struct Case {
    const char* what;
    const char* faults;
    bool managerLogin;
    const char* panel;
  } cases[] = {
      {"the ssh client cannot connect", "refuse\n", true, "SHOWSINGLESERVER"},
      {"the server ends the session during the set-up", "close set\n", false, "SHOWLOGINFORM"},
  };
  for (const Case& c : cases) {
    const std::string cookie = c.managerLogin ? kCookie : kOtherCookie;
    if (c.managerLogin) seedManagerLogin();
    servers.setFaults("localhost", "22", c.faults);
    TemplateDump dump = post("Server_Only_Login", loginFields("localhost", "vqadmin", "vqadmin123"), cookie);
    EXPECT_EQ(dump.var("OPERATIONMESSAGE"), "login.vqserver.not.reached") << c.what;
    EXPECT_EQ(dump.var(c.panel), "1") << c.what;
    EXPECT_EQ(dump.var("USERISADMIN"), "0") << c.what;
    EXPECT_TRUE(remembered("localhost", cookie).empty()) << c.what;
    EXPECT_EQ(transcript().find("login"), std::string::npos) << c.what;
  }
}

// Refused before any server is asked: nothing is started, nothing stored.
// The fields are checked in a fixed order and the first failure is told:
// empty, too long, wrong host, wrong account, wrong port, reserved host.
TEST_F(ServerLoginRoad, FieldsThatAreRefused) {
  seedManagerLogin();
  const std::string tooLongHost = std::string(252, 'h') + ".io" + "x";  // 256 bytes
  const std::string tooLongAccount(256, 'a');
  struct Case {
    const char* what;
    Fields fields;
    bool managerLogin;
    const char* message;
    const char* panel;
  } cases[] = {
      {"empty password, console login", loginFields("localhost", "vqadmin", ""), true,
       "login.vqserver.failed.empty.fields", "SHOWSINGLESERVER"},
      {"empty password, no console login", loginFields("localhost", "vqadmin", ""), false,
       "login.vqserver.failed.empty.fields", "SHOWLOGINFORM"},
      {"empty account", loginFields("localhost", "", "vqadmin123"), true, "login.vqserver.failed.empty.fields",
       "SHOWSINGLESERVER"},
      {"empty host", loginFields("", "vqadmin", "vqadmin123"), false, "login.vqserver.failed.empty.fields",
       "SHOWLOGINFORM"},
      {"empty before too long", loginFields(tooLongHost, tooLongAccount, ""), true,
       "login.vqserver.failed.empty.fields", "SHOWSINGLESERVER"},
      {"host of 256 bytes", loginFields(tooLongHost, "vqadmin", "vqadmin123"), true,
       "login.vqserver.failed.too.long", "SHOWSINGLESERVER"},
      {"account of 256 bytes", loginFields("localhost", tooLongAccount, "vqadmin123"), false,
       "login.vqserver.failed.too.long", "SHOWLOGINFORM"},
      {"too long before wrong host", loginFields("-" + tooLongHost, "vqadmin", "vqadmin123"), true,
       "login.vqserver.failed.too.long", "SHOWSINGLESERVER"},
      {"host read as an option", loginFields("-oProxyCommand=touch_x", "vqadmin", "vqadmin123"), true,
       "login.vqserver.failed.wrong.host", "SHOWSINGLESERVER"},
      {"host with a blank", loginFields("local host", "vqadmin", "vqadmin123"), true,
       "login.vqserver.failed.wrong.host", "SHOWSINGLESERVER"},
      {"wrong host before wrong account", loginFields("local_host", "vq\"admin", "vqadmin123"), false,
       "login.vqserver.failed.wrong.host", "SHOWLOGINFORM"},
      {"account with a double quote", loginFields("localhost", "vq\"admin", "vqadmin123"), true,
       "login.vqserver.failed.wrong.account", "SHOWSINGLESERVER"},
      {"password with a line break", loginFields("localhost", "vqadmin", "vqadmin123\nbye"), false,
       "login.vqserver.failed.wrong.account", "SHOWLOGINFORM"},
      {"wrong account before wrong port", loginFields("localhost", "vq\tadmin", "vqadmin123", "22a"), true,
       "login.vqserver.failed.wrong.account", "SHOWSINGLESERVER"},
      {"port with a letter", loginFields("localhost", "vqadmin", "vqadmin123", "22a"), true,
       "login.vqserver.failed.wrong.port.field", "SHOWLOGINFORM"},
      {"port 0", loginFields("localhost", "vqadmin", "vqadmin123", "0"), true,
       "login.vqserver.failed.wrong.port.field", "SHOWLOGINFORM"},
      {"port above 65535", loginFields("localhost", "vqadmin", "vqadmin123", "65536"), false,
       "login.vqserver.failed.wrong.port.field", "SHOWLOGINFORM"},
      {"negative port", loginFields("localhost", "vqadmin", "vqadmin123", "-22"), true,
       "login.vqserver.failed.wrong.port.field", "SHOWLOGINFORM"},
      {"wrong port before reserved host", loginFields("VIVerezid-console.example.test", "vqadmin", "vqadmin123", "x"),
       true, "login.vqserver.failed.wrong.port.field", "SHOWLOGINFORM"},
      // Such a host would name the console's own record of this browser
      // session: logging out of it would log the user out of the console.
      {"the console's own record", loginFields("VIVerezid-console.example.test", "vqadmin", "vqadmin123", "8080"),
       true, "login.vqserver.failed.reserved.host", "SHOWSINGLESERVER"},
      {"reserved in small letters", loginFields("viverezid-localhost", "vqadmin", "vqadmin123"), false,
       "login.vqserver.failed.reserved.host", "SHOWLOGINFORM"},
      {"reserved in mixed case", loginFields("vIvErEzId-x", "vqadmin", "vqadmin123"), true,
       "login.vqserver.failed.reserved.host", "SHOWSINGLESERVER"},
  };
  for (const Case& c : cases) {
    const std::string cookie = c.managerLogin ? kCookie : kOtherCookie;
    TemplateDump dump = post("Server_Only_Login", c.fields, cookie);
    EXPECT_EQ(dump.var("OPERATIONMESSAGE"), c.message) << c.what;
    EXPECT_EQ(dump.var(c.panel), "1") << c.what;
    EXPECT_EQ(dump.var("SHOWERRORPAGE"), std::nullopt) << c.what;
  }
  // No ssh client was started for any of them.
  EXPECT_EQ(testsupport::runProgram({"find", servers.dataFolder(), "-name", "launch"}).out, "");
  EXPECT_EQ(field(managerRecordOf(kCookie), ManagerRecord::hostKey("localhost"), "sequenceid"), "(none)");
  EXPECT_EQ(record(managerRecordOf(kOtherCookie)), std::nullopt);
  EXPECT_EQ(field(managerRecordOf(kCookie), "viverezid", "userislogged"), "1");

  // An account of 255 bytes passes the fields: the server is asked, and
  // refuses it.
  TemplateDump longest = post("Server_Only_Login", loginFields("localhost", std::string(255, 'a'), "vqadmin123"));
  EXPECT_EQ(longest.var("OPERATIONMESSAGE"), "login.vqserver.failed");
  EXPECT_NE(transcript().find("login\n" + std::string(255, 'a') + "\n"), std::string::npos);
}

// The connection policy that the options page stores is the one the
// requests work under: with "listed servers only" a server login needs a
// manager user's login and a host and port of that user's own registry.
TEST_F(ServerLoginRoad, ListedServersOnlyIsHonoured) {
  seedManagerLogin();
  const std::string kGuestCookie = "GuestBrowserSessionIdOf32Chars00";
  seed(managerRecordOf(kGuestCookie),
       {{"viverezid", Map{{"username", "user_is_a_guest_user"}, {"userislogged", "guest"}, {"user_is_guest", "guest"}}},
        {ManagerRecord::guestKey("user_is_a_guest_user"),
         Map{{"server_name", "mine;"}, {"server_host", "localhost;"}, {"server_port", "22;"}}}});
  servers.addServer("vq1.example.test", "22", {"vqadmin:vqadmin123:admin"});

  TemplateDump stored =
      post("Set_Restrictions_Connection", {{"allowManagerConfig", "Allow_Only_Listed_VQservers"}});
  EXPECT_EQ(stored.var("OPERATIONMESSAGEPANEL"), "modify.configuration.ok");
  // Every later page, of any browser session, works under it.
  for (const std::string& cookie : {kCookie, kOtherCookie}) {
    TemplateDump later = get("page=body&action=showServer", cookie);
    EXPECT_EQ(later.var("ALLOW_ONLY_LISTED_SERVER"), "Allow_Only_Listed_VQservers") << cookie;
    EXPECT_EQ(later.var("ALLOW_ALL_SERVER"), std::nullopt) << cookie;
  }

  struct Case {
    const char* what;
    std::string cookie;
    Fields fields;
    const char* message;
    const char* panel;
  } refused[] = {
      {"a host outside the manager user's registry", kCookie, loginFields("vq1.example.test", "vqadmin", "vqadmin123"),
       "login.vqserver.failed.not.listed", "SHOWSINGLESERVER"},
      {"a listed host on another port", kCookie, loginFields("localhost", "vqadmin", "vqadmin123", "2222"),
       "login.vqserver.failed.not.listed", "SHOWSINGLESERVER"},
      {"a wrong port is told first", kCookie, loginFields("vq1.example.test", "vqadmin", "vqadmin123", "22x"),
       "login.vqserver.failed.wrong.port.field", "SHOWLOGINFORM"},
      {"a guest, its own list holding the host", kGuestCookie, loginFields("localhost", "vqadmin", "vqadmin123"),
       "login.vqserver.failed.not.listed", "SHOWSINGLESERVER"},
      {"no console login", kOtherCookie, loginFields("localhost", "vqadmin", "vqadmin123"),
       "login.vqserver.failed.not.listed", "SHOWLOGINFORM"},
  };
  for (const Case& c : refused) {
    TemplateDump dump = post("Server_Only_Login", c.fields, c.cookie);
    EXPECT_EQ(dump.var("OPERATIONMESSAGE"), c.message) << c.what;
    EXPECT_EQ(dump.var(c.panel), "1") << c.what;
  }
  EXPECT_EQ(testsupport::runProgram({"find", servers.dataFolder(), "-name", "launch"}).out, "");

  // The manager user's own entry (localhost, port 22; an empty port is 22).
  TemplateDump in = post("Server_Only_Login", loginFields("localhost", "vqadmin", "vqadmin123", ""));
  EXPECT_EQ(in.var("OPERATIONMESSAGE"), std::nullopt);
  EXPECT_EQ(in.var("vqserver.login"), "vqadmin");
  logoutAndCheckPoolEnd("localhost", poolOf("localhost"));

  // Back to any server: a visitor without a console login logs in again.
  post("Set_Restrictions_Connection", {{"allowManagerConfig", "Allow_All_VQservers"}});
  TemplateDump visitor = post("Server_Only_Login", loginFields("vq1.example.test", "vqadmin", "vqadmin123"),
                              kOtherCookie);
  EXPECT_EQ(visitor.var("ALLOW_ALL_SERVER"), "Allow_All_VQservers");
  EXPECT_EQ(visitor.var("vqserver.login"), "vqadmin");
  // The visitor's browser goes on under the id its login gave it.
  const std::string visitorId = visitor.var("CURRENT_SESSIONID").value_or(kOtherCookie);
  EXPECT_NE(visitorId, kOtherCookie);
  logoutAndCheckPoolEnd("vq1.example.test", poolOf("vq1.example.test", visitorId), visitorId);
}

// While server A is connected, a login to B that does not succeed shows
// B's page without A's account, greeting and links; a refusal for A itself
// keeps them.
TEST_F(ServerLoginRoad, ServerPageShowsOnlyTheFactsOfTheServerItNames) {
  seedManagerLogin();
  post("Server_Only_Login", loginFields("localhost", "vqadmin", "vqadmin123"));
  const pid_t pool = poolOf("localhost");
  const std::string id = idOf("localhost");
  servers.addServer("vq1.example.test", "22", {"vqadmin:vqadmin123:admin"});
  servers.addServer("vq2.example.test", "22", {"vqadmin:vqadmin123:admin"});
  servers.setFaults("vq2.example.test", "22", "refuse\n");
  struct Case {
    const char* what;
    Fields fields;
    const char* message;
    std::string host;
    bool factsOfA;
  } cases[] = {
      {"refused by B", loginFields("vq1.example.test", "vqadmin", "wrong"), "login.vqserver.failed",
       "vq1.example.test", false},
      {"B not reached", loginFields("vq2.example.test", "vqadmin", "vqadmin123"), "login.vqserver.not.reached",
       "vq2.example.test", false},
      {"B's fields refused", loginFields("vq1.example.test", "vqadmin", ""), "login.vqserver.failed.empty.fields",
       "vq1.example.test", false},
      {"A's fields refused", loginFields("localhost", "vqadmin", ""), "login.vqserver.failed.empty.fields",
       "localhost", true},
  };
  for (const Case& c : cases) {
    TemplateDump dump = post("Server_Only_Login", c.fields);
    EXPECT_EQ(dump.var("OPERATIONMESSAGE"), c.message) << c.what;
    EXPECT_EQ(dump.var("SHOWSINGLESERVER"), "1") << c.what;
    EXPECT_EQ(dump.var("vqserver.host"), c.host) << c.what;
    EXPECT_EQ(dump.var("vqserver.loggedIn"), c.factsOfA ? "1" : "0") << c.what;
    EXPECT_EQ(dump.var("vqserver.login"), c.factsOfA ? std::optional<std::string>("vqadmin") : std::nullopt)
        << c.what;
    EXPECT_EQ(dump.var("CURRENT_SERVER_VERSION_DESCRIPTION"), c.factsOfA ? "Version 3.5.0-4" : "") << c.what;
  }
  // A stays connected, with its facts on its own page.
  TemplateDump a = get("page=body&action=showServer&vqserver=localhost");
  EXPECT_EQ(a.var("vqserver.loggedIn"), "vqadmin");
  EXPECT_EQ(remembered("localhost"), std::vector<std::string>{id});
  logoutAndCheckPoolEnd("localhost", pool);
}

// A second login to a connected host is refused and shows its page; its
// pool and cookie stay.
TEST_F(ServerLoginRoad, LoginToAConnectedHostShowsItsPage) {
  seedManagerLogin();
  post("Server_Only_Login", loginFields("localhost", "vqadmin", "vqadmin123"));
  const pid_t pool = poolOf("localhost");
  const std::string id = idOf("localhost");
  const std::string cookie = field(managerRecordOf(kCookie), ManagerRecord::hostKey("localhost"), "sequenceid");

  TemplateDump again = post("Server_Only_Login", loginFields("localhost", "alice", "alice123"));
  EXPECT_EQ(again.var("OPERATIONMESSAGE"), "server.already.connected-- separator --localhost");
  EXPECT_EQ(again.var("SHOWSINGLESERVER"), "1");
  EXPECT_EQ(again.var("vqserver.login"), "vqadmin");
  EXPECT_EQ(again.var("USERISADMIN"), "1");
  EXPECT_EQ(remembered("localhost"), std::vector<std::string>{id});
  EXPECT_EQ(field(managerRecordOf(kCookie), ManagerRecord::hostKey("localhost"), "sequenceid"), cookie);
  EXPECT_EQ(field(managerRecordOf(kCookie), "Connected_Servers_List", "server_host"), "localhost;");
  EXPECT_EQ(transcript(), kLoginLines + "userlevel\nuserlevel\n");
  logoutAndCheckPoolEnd("localhost", pool);
}

// Another process holds the pool: the page says to try again, and the
// server stays logged in with its pool.
TEST_F(ServerLoginRoad, BusyConnectionIsNotALostOne) {
  seedManagerLogin();
  post("Server_Only_Login", loginFields("localhost", "vqadmin", "vqadmin123"));
  const pid_t pool = poolOf("localhost");
  const std::string id = idOf("localhost");
  {
    testsupport::configureLink(servers.program(), tree.path("share/keys/server.id_dsa.key"), "");
    testsupport::LinkRequest holder("localhost", "22", id);
    ASSERT_EQ(holder.started(), "attached:" + id);
    RunResult r = testsupport::cgiGet(tree, "page=body&action=showServer", kCookie);
    TemplateDump busy = testsupport::parseHtmlResponse(r.out);
    EXPECT_EQ(busy.var("SHOWERRORPAGE"), "1");
    EXPECT_NE(busy.var("ERRORMESSAGE").value_or("").find("try again"), std::string::npos);
    EXPECT_NE(r.err.find("connection not available"), std::string::npos) << r.err;
    EXPECT_EQ(holder.end(), 0);
  }
  EXPECT_EQ(remembered("localhost"), std::vector<std::string>{id});
  EXPECT_EQ(field(serverRecordOf(kCookie, "localhost"), "loginHash", "login"), "vqadmin");
  EXPECT_EQ(field(managerRecordOf(kCookie), "Connected_Servers_List", "server_host"), "localhost;");
  TemplateDump free = get("page=body&action=showServer");
  EXPECT_EQ(free.var("USERISADMIN"), "1");
  logoutAndCheckPoolEnd("localhost", pool);
}

// A lost connection is told in the request that meets it: the server ends
// the session or the pool dies in the middle of a page, or the server
// ended it while no request ran. That request shows the server page with
// the lost-connection message (one header block, nothing on standard
// error), cleans the records up and starts nothing new; a new login works.
// A server that stays silent is no lost connection: the page is the error
// page with its own message, and the connection then ends, which the next
// request tells.
TEST_F(ServerLoginRoad, ALostConnectionIsToldInTheRequestThatMeetsIt) {
  struct Case {
    const char* what;
    std::string faults;
    bool killPool;       // the pool is killed once the server has the command
    bool idleEnd;        // the server ends the session before the request
    bool errorPageFirst;
  };
  const Case cases[] = {
      {"the server ends the session in the middle of a command", "close userlevel\n", false, false, false},
      {"the pool dies in the middle of a command", "slow userlevel 1000\n", true, false, false},
      {"the server closed the idle session before the request", "idleclose 1\n", false, true, false},
      {"the server stays silent once", "silentonce userlevel\n", false, false, true},
  };
  seedManagerLogin();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The server reads its idle limit while it waits for a line.
    servers.setFaults("localhost", "22", c.idleEnd ? c.faults : "");
    const pid_t pool = loginWithShortDeadline();
    const std::string received = transcript();
    servers.setFaults("localhost", "22", c.faults);
    if (c.idleEnd) {
      ASSERT_TRUE(testsupport::waitForPoolEnd(pool));
    }
    const std::string launches = tree.readFile(testsupport::standinFile("localhost", "22", "launch"));

    RunOptions options = shortDeadline("page=body&action=showServer");
    bool killed = false;
    if (c.killPool)
      options.killWhen = [&] {
        if (!killed && transcript().size() > received.size()) killed = kill(pool, SIGKILL) == 0;
        return false;
      };
    RunResult r = testsupport::runViverezid(tree, options);
    if (c.errorPageFirst) {
      TemplateDump error = testsupport::parseHtmlResponse(r.out);
      EXPECT_EQ(error.var("SHOWERRORPAGE"), "1");
      EXPECT_EQ(error.var("ERRORMESSAGE"), "No reply from the server within 1500 milliseconds.");
      EXPECT_EQ(error.var("OPERATIONMESSAGE"), std::nullopt);
      EXPECT_TRUE(testsupport::waitForPoolEnd(pool));
      r = testsupport::runViverezid(tree, options);
    }
    TemplateDump lost = page(r, "lost");
    EXPECT_EQ(r.out.find("Content-Type", 1), std::string::npos);  // one header block
    EXPECT_EQ(lost.var("OPERATIONMESSAGE"), "connection.vqserver.lost");
    EXPECT_EQ(lost.var("SHOWSINGLESERVER"), "1");
    EXPECT_EQ(lost.var("vqserver.loggedIn"), "");
    EXPECT_EQ(lost.var("USERISADMIN"), "0");
    EXPECT_EQ(lost.var("SHOWERRORPAGE"), std::nullopt);
    // The page's common variables still show the list as the request found it.
    EXPECT_EQ(lost.var("Connected_Hosts_List"), "localhost;");
    EXPECT_EQ(record(serverRecordOf(kCookie, "localhost")), std::nullopt);
    EXPECT_EQ(field(managerRecordOf(kCookie), "Connected_Servers_List", "server_host"), "");
    EXPECT_EQ(field(managerRecordOf(kCookie), ManagerRecord::hostKey("localhost"), "sequenceid"), "");
    EXPECT_EQ(field(managerRecordOf(kCookie), "check_loggedTo", "name"), "vqserver");
    EXPECT_EQ(tree.readFile(testsupport::standinFile("localhost", "22", "launch")), launches);
    EXPECT_TRUE(testsupport::waitForPoolEnd(pool));
    EXPECT_FALSE(testsupport::poolFilesExist(pool));

    // The next page knows the server as not logged in, without a message.
    TemplateDump after = get("page=body&action=showServer");
    EXPECT_EQ(after.var("OPERATIONMESSAGE"), std::nullopt);
    EXPECT_EQ(after.var("USERISADMIN"), "0");
  }
  // A new login works again.
  servers.setFaults("localhost", "22", "");
  post("Server_Only_Login", loginFields("localhost", "vqadmin", "vqadmin123"));
  EXPECT_EQ(get("page=body&action=showServer").var("USERISADMIN"), "1");
  logoutAndCheckPoolEnd("localhost", poolOf("localhost"));
}

// A server page cut off while the server answers leaves the next page its
// own answer as soon as the server is free; one cut off while the server
// stays silent leaves a page that comes meanwhile waiting until that
// answer's deadline, which then tells the lost connection, and later pages
// tell it at once.
TEST_F(ServerLoginRoad, APageCutOffMidwayLeavesTheNextPageItsOwnAnswer) {
  struct Case {
    const char* what;
    std::string faults;
    bool lost;
  };
  const Case cases[] = {
      {"the server is slow", "slow userlevel 700\n", false},
      {"the server is in the middle of its reply", "stall userlevel 700\n", false},
      {"the server stays silent", "silent userlevel\n", true},
  };
  seedManagerLogin();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    servers.setFaults("localhost", "22", "");
    const pid_t pool = loginWithShortDeadline();
    servers.setFaults("localhost", "22", c.faults);

    const std::string before = transcript();
    RunOptions cut = shortDeadline("page=body&action=showServer");
    cut.killWhen = [&] { return transcript().size() > before.size(); };
    RunResult killed = testsupport::runViverezid(tree, cut);
    EXPECT_EQ(killed.status, 128 + SIGKILL);
    servers.setFaults("localhost", "22", "");

    TemplateDump next = get("page=body&action=showServer");
    if (!c.lost) {
      EXPECT_EQ(next.var("USERISADMIN"), "1");
      EXPECT_EQ(next.var("OPERATIONMESSAGE"), std::nullopt);
      EXPECT_EQ(transcript(), before + "userlevel\nuserlevel\n");
      logoutAndCheckPoolEnd("localhost", pool);
      continue;
    }
    EXPECT_EQ(next.var("OPERATIONMESSAGE"), "connection.vqserver.lost");
    EXPECT_FALSE(testsupport::poolFilesExist(pool));
    EXPECT_TRUE(testsupport::waitForPoolEnd(pool));
    EXPECT_EQ(transcript(), before + "userlevel\n");
  }
}

// Without a console login: two servers, one logged out keeps the other and
// the manager record; the last one takes the record with it.
TEST_F(ServerLoginRoad, LogoutWithoutAConsoleLoginKeepsTheOtherServer) {
  servers.addServer("vq2.example.test", "22", {"admin2:secret22:admin"});
  // Each server login without a console login gives the browser a new id,
  // which it carries from then on.
  std::string id = kOtherCookie;
  for (const auto& [host, account, password] : {std::tuple{"localhost", "vqadmin", "vqadmin123"},
                                                {"vq2.example.test", "admin2", "secret22"}}) {
    const std::optional<std::string> issued =
        post("Server_Only_Login", loginFields(host, account, password), id).var("CURRENT_SESSIONID");
    ASSERT_TRUE(issued && issued->size() == 32 && *issued != id) << host;
    id = *issued;
  }
  const pid_t first = poolOf("localhost", id);
  const pid_t second = poolOf("vq2.example.test", id);
  const std::string manager = managerRecordOf(id);
  EXPECT_EQ(field(manager, "Connected_Servers_List", "server_host"), "localhost;vq2.example.test;");

  TemplateDump out = get("page=body&action=vqserver_logout&vqserver=localhost", id);
  EXPECT_EQ(out.var("SHOWLOGINFORM"), "1");
  EXPECT_TRUE(testsupport::waitForPoolEnd(first));
  EXPECT_EQ(field(manager, "Connected_Servers_List", "server_host"), "vq2.example.test;");
  EXPECT_EQ(field(manager, "Connected_Servers_List", "server_name"), ";");
  EXPECT_EQ(field(manager, ManagerRecord::hostKey("vq2.example.test"), "sequenceid").size(), 21u);

  TemplateDump still = get("page=body&action=showServer&vqserver=vq2.example.test", id);
  EXPECT_EQ(still.var("vqserver.login"), "admin2");
  EXPECT_EQ(still.var("USERISADMIN"), "1");

  logoutAndCheckPoolEnd("vq2.example.test", second, id);
  EXPECT_EQ(record(manager), std::nullopt);
}

// A guest whose own list lacks the server still finds it among the
// connected servers and can log out of it.
TEST_F(ServerLoginRoad, GuestCanAlwaysLogOutOfItsServer) {
  seed(managerRecordOf(kCookie),
       {{"viverezid", Map{{"username", "user_is_a_guest_user"}, {"userislogged", "guest"}, {"user_is_guest", "guest"}}},
        {"check_loggedTo", Map{{"name", "viverezid"}, {"vqmanager", "viverezid"}}},
        {ManagerRecord::guestKey("user_is_a_guest_user"),
         Map{{"server_name", "other;"}, {"server_host", "other.example.test;"}, {"server_port", "22;"}}}});
  TemplateDump in = post("Server_Only_Login", loginFields("localhost", "alice", "alice123"));
  EXPECT_EQ(in.var("USERISADMIN"), "0");
  const pid_t pool = poolOf("localhost");
  TemplateDump there = get("page=body&action=showServer&vqserver=localhost");
  EXPECT_EQ(there.var("WORKING_VQSERVER_HOST"), "localhost");
  EXPECT_EQ(there.var("vqserver.login"), "alice");
  TemplateDump out = get("page=body&action=vqserver_logout&vqserver=localhost");
  EXPECT_EQ(out.var("LOGOUT_CHECK"), "1");
  EXPECT_TRUE(testsupport::waitForPoolEnd(pool));
  EXPECT_EQ(transcript().substr(transcript().size() - 4), "bye\n");
  // The guest stays logged in to the console.
  EXPECT_EQ(field(managerRecordOf(kCookie), "viverezid", "userislogged"), "guest");
}

}  // namespace
