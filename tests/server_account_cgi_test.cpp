// The server account page, the reload of the cached lists and the
// keep-alive, through the real executable, the test templates and the
// stand-in servers: the password change of an administrator and of a user
// with the exact lines the server received and each outcome (refused before
// sending, refused by the server, done without a word); where the reload
// returns to and what it loads again; the keep-alive's one "nop" per
// connected server, past a server that dies or stays silent, which is then
// forgotten. Every connection logs out of its servers and so ends its
// pools.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "managerdb/CacheValue.h"
#include "serverdata/ManagerRecordKeys.h"
#include "tests/support/CgiRunner.h"
#include "tests/support/ConnectedConsole.h"
#include "tests/support/ConsoleBrowser.h"
#include "tests/support/LeftoverCheck.h"
#include "tests/support/StandinDialogue.h"
#include "tests/support/StandinServers.h"
#include "tests/support/TemplateDump.h"

namespace {

using testsupport::ConnectedConsole;
using testsupport::formValue;
using testsupport::sentInARow;
using testsupport::TemplateDump;
using testsupport::TestTree;
using Map = CacheValue::Map;
using Names = std::vector<std::string>;

const char* const kSessions =
    "# id|display|user|remote ip|date|status|node|type|options|screensize\n"
    "A1|1001|alice|10.0.0.1|2024-06-01 10:00:00|Running||unix-kde|link=lan|1024x768\n"
    "A2|1002|alice|10.0.0.2|2024-06-02 10:00:00|Finished||unix-kde|link=lan|1024x768\n"
    "B1|1005|bob|10.0.0.5|2024-06-05 10:00:00|Running||unix-kde|link=lan|1024x768\n";

const char* const kSecondHost = "vq2.example.test";

class ServerAccountPages : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::installTestTemplates(tree);
    tree.writeConfig("");
    testsupport::addSeededServer(tree, "localhost");
    testsupport::addSeededServer(tree, kSecondHost);
    tree.writeFile(testsupport::standinFile("localhost", "22", "sessions"), kSessions);
  }

  std::string field(const std::string& record, const std::string& entry, const std::string& name) {
    return testsupport::storedField(tree, record, entry, name);
  }

  // The stand-in's state file of localhost.
  std::string serverFile(const std::string& name) { return testsupport::standinFile("localhost", "22", name); }

  // Replaces the first occurrence of from in a state file of localhost.
  void edit(const std::string& name, const std::string& from, const std::string& to) {
    std::string text = tree.readFile(serverFile(name));
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    tree.writeFile(serverFile(name), text.replace(at, from.size(), to));
  }

  bool accountIs(const std::string& line) {
    return tree.readFile(serverFile("accounts")).find(line + "\n") != std::string::npos;
  }

  TestTree tree;
  testsupport::StandinServers servers{tree};
  testsupport::ServerTranscript sent{servers, "localhost"};
  testsupport::ServerTranscript sentToSecond{servers, kSecondHost};
};

// One password change of the account page: the form, the faults of the
// server meanwhile, the lines the server must receive in a row (none: no
// passwd at all), the message, and the account line it leaves.
struct PasswordCase {
  const char* what;
  std::string form;
  const char* faults;
  Names lines;
  const char* key;
  const char* account;  // nullptr: not looked at
};

void expectPasswordCases(ConnectedConsole& console, testsupport::StandinServers& servers,
                         testsupport::ServerTranscript& sent, const std::vector<PasswordCase>& cases,
                         const std::function<bool(const std::string&)>& accountIs, const char* administrator) {
  for (const PasswordCase& c : cases) {
    SCOPED_TRACE(c.what);
    servers.setFaults("localhost", "22", c.faults);
    TemplateDump page = console.post("action=vqserver_account", "op=Save&" + c.form);
    servers.setFaults("localhost", "22", "");
    const std::string request = sent.fresh();
    if (c.lines.empty())
      EXPECT_TRUE(testsupport::commandLines(request, "passwd").empty()) << request;
    else
      EXPECT_TRUE(sentInARow(request, c.lines)) << request;
    EXPECT_EQ(page.var("OPERATIONMESSAGE"), std::string(c.key));
    EXPECT_EQ(page.var("SHOWSERVERACCOUNT"), "1");
    EXPECT_EQ(page.var("USERISADMIN"), administrator);
    if (c.account) {
      EXPECT_TRUE(accountIs(c.account)) << c.account;
    }
  }
}

TEST_F(ServerAccountPages, AnAdministratorChangesItsPassword) {
  ConnectedConsole admin(tree, "localhost", "vqadmin", "vqadmin123");
  sent.fresh();
  TemplateDump page = admin.get("action=vqserver_account");
  EXPECT_EQ(page.var("SHOWSERVERACCOUNT"), "1");
  EXPECT_EQ(page.var("USERISADMIN"), "1");
  EXPECT_EQ(page.var("vqserver.login"), "vqadmin");
  EXPECT_EQ(page.var("vqserver.loggedIn"), "vqadmin");
  EXPECT_EQ(page.var("vqserver.profile"), "(unimplemented)");
  EXPECT_EQ(page.var("changePwdToSystemToo"), "1");
  EXPECT_EQ(page.var("OPERATIONMESSAGE"), std::nullopt);
  EXPECT_TRUE(testsupport::commandLines(sent.fresh(), "passwd").empty());

  expectPasswordCases(
      admin, servers, sent,
      {
          {"the VQ password", "vqserver_usr_pass1=fresh-one&vqserver_usr_pass2=fresh-one", "",
           {"passwd --username=\"vqadmin\"", "fresh-one", "fresh-one"}, "modify.account.vqserver.password.ok",
           "vqadmin:fresh-one:admin"},
          {"on the system too", "vqserver_usr_pass1=fresh-two&vqserver_usr_pass2=fresh-two&setToSystemToo=1", "",
           {"passwd --username=\"vqadmin\" --system=\"1\"", "fresh-two", "fresh-two"},
           "modify.account.vqserver.password.system.ok", "vqadmin:fresh-two:admin"},
          {"a current password the administrator's road never sends, with a double quote",
           "vqserver_usr_pass1=fresh-q&vqserver_usr_pass2=fresh-q&currentPassword=a%22b", "",
           {"passwd --username=\"vqadmin\"", "fresh-q", "fresh-q"}, "modify.account.vqserver.password.ok",
           "vqadmin:fresh-q:admin"},
          {"a backslash at the end of a password is sent as typed",
           "vqserver_usr_pass1=fresh-b%5C&vqserver_usr_pass2=fresh-b%5C", "",
           {"passwd --username=\"vqadmin\"", "fresh-b\\", "fresh-b\\"}, "modify.account.vqserver.password.ok",
           "vqadmin:fresh-b\\:admin"},
          {"a current password is not asked of an administrator",
           "vqserver_usr_pass1=fresh-3&vqserver_usr_pass2=fresh-3&currentPassword=something&setToSystemToo=0", "",
           {"passwd --username=\"vqadmin\"", "fresh-3", "fresh-3"}, "modify.account.vqserver.password.ok",
           "vqadmin:fresh-3:admin"},
          // A silent server is not a refusal: the page cannot tell.
          {"the server says nothing of it", "vqserver_usr_pass1=fresh-four&vqserver_usr_pass2=fresh-four",
           "quiet passwd\n", {"passwd --username=\"vqadmin\""}, "operation.no.reply", "vqadmin:fresh-3:admin"},
          {"different passwords", "vqserver_usr_pass1=fresh-one&vqserver_usr_pass2=fresh-two", "", {},
           "modify.account.vqserver.password.mismatch", "vqadmin:fresh-3:admin"},
          {"different and too short: the later test tells", "vqserver_usr_pass1=abc&vqserver_usr_pass2=abd", "", {},
           "modify.account.vqserver.password", nullptr},
          {"a double quote", "vqserver_usr_pass1=fre%22sh-one&vqserver_usr_pass2=fre%22sh-one", "", {},
           "modify.account.vqserver.password", nullptr},
          {"a line break", "vqserver_usr_pass1=fresh%0Aone&vqserver_usr_pass2=fresh%0Aone", "", {},
           "modify.account.vqserver.password", nullptr},
          {"too long", "vqserver_usr_pass1=" + std::string(31, 'x') + "&vqserver_usr_pass2=" + std::string(31, 'x'),
           "", {}, "modify.account.vqserver.password", "vqadmin:fresh-3:admin"},
      },
      [this](const std::string& line) { return accountIs(line); }, "1");

  // The server refuses the change of a disabled account.
  edit("users", "/home/vqadmin|/bin/bash||yes|enabled", "/home/vqadmin|/bin/bash||yes|disabled");
  expectPasswordCases(admin, servers, sent,
                      {{"refused by the server", "vqserver_usr_pass1=fresh-five&vqserver_usr_pass2=fresh-five", "",
                        {"passwd --username=\"vqadmin\""}, "modify.account.vqserver.password.none",
                        "vqadmin:fresh-3:admin"}},
                      [this](const std::string& line) { return accountIs(line); }, "1");
}

TEST_F(ServerAccountPages, AUserChangesItsPasswordWithItsCurrentOne) {
  ConnectedConsole user(tree, "localhost", "alice", "alice123");
  sent.fresh();
  expectPasswordCases(
      user, servers, sent,
      {
          {"without the current password", "vqserver_usr_pass1=fresh-one&vqserver_usr_pass2=fresh-one", "", {},
           "modify.account.vqserver.password.current", "alice:alice123:user"},
          {"a current password of four characters",
           "vqserver_usr_pass1=fresh-one&vqserver_usr_pass2=fresh-one&currentPassword=abcd", "", {},
           "modify.account.vqserver.password.current", nullptr},
          {"a current password with a double quote",
           "vqserver_usr_pass1=fresh-one&vqserver_usr_pass2=fresh-one&currentPassword=alice%22123", "", {},
           "modify.account.vqserver.password.current", nullptr},
          {"a wrong current password",
           "vqserver_usr_pass1=fresh-one&vqserver_usr_pass2=fresh-one&currentPassword=wrong-one", "",
           {"passwd --username=\"alice\"", "wrong-one"}, "modify.account.vqserver.password.none",
           "alice:alice123:user"},
          {"the server says nothing of it",
           "vqserver_usr_pass1=fresh-one&vqserver_usr_pass2=fresh-one&currentPassword=alice123", "quiet passwd\n",
           {"passwd --username=\"alice\""}, "operation.no.reply", "alice:alice123:user"},
          {"the current password", "vqserver_usr_pass1=fresh-two&vqserver_usr_pass2=fresh-two&currentPassword=alice123",
           "", {"passwd --username=\"alice\"", "alice123", "fresh-two", "fresh-two"},
           "modify.account.vqserver.password.ok", "alice:fresh-two:user"},
      },
      [this](const std::string& line) { return accountIs(line); }, "0");
}

// The choice to change the system password too follows the server's
// switch, read under its older name first and then its newer one: the first
// true value counts.
TEST_F(ServerAccountPages, TheSystemPasswordChoiceFollowsTheServersSwitch) {
  ConnectedConsole admin(tree, "localhost", "vqadmin", "vqadmin123");
  const std::string seeded = tree.readFile(serverFile("configuration"));
  struct Case {
    const char* what;
    const char* older;  // ENABLE_PASSWORD_DB, nullptr when the server has no such key
    const char* newer;  // EnablePasswordDB
    const char* shown;
  };
  const Case cases[] = {
      {"only the newer name, on", nullptr, "1", "1"},
      {"only the newer name, off", nullptr, "0", ""},
      {"the older name off, the newer on", "0", "1", "1"},
      {"the older name on", "yes", "0", "yes"},
      {"both off", "0", "0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string configuration = seeded;
    if (c.older) configuration += std::string("ENABLE_PASSWORD_DB|truefalse|0|") + c.older + "|Older name\n";
    tree.writeFile(serverFile("configuration"), configuration);
    testsupport::setStandinConfigValue(tree, "localhost", "EnablePasswordDB", c.newer);
    EXPECT_EQ(admin.get("action=vqserver_account").var("changePwdToSystemToo"), std::string(c.shown));
  }
}

TEST_F(ServerAccountPages, ReloadLoadsTheListsAgainAndReturnsToTheCurrentPage) {
  ConnectedConsole admin(tree, "localhost", "vqadmin", "vqadmin123");
  const std::string serverRecord = testsupport::serverRecordId(admin.sessionId(), "localhost");
  admin.get("action=sessionList.byUserName&userName=alice");
  // A session the server no longer knows stands in the cached history: a
  // load alone would keep it.
  testsupport::storeEntries(tree, serverRecord, {{"sessionsHash", Map{{"GONE", Map{{"username", "ghost"}}}}}});
  sent.fresh();

  TemplateDump page = admin.get("action=reloadData&userName=" + formValue("al ice&x=<y>") + "&sessionId=A1");
  EXPECT_EQ(page.var("REFRESH_URL"),
            "?page=body&action=sessionList.byUserName&userName=al%20ice%26x%3D%3Cy%3E&sessionId=A1");
  EXPECT_EQ(page.var("REFRESH_SECONDS"), "2");
  EXPECT_EQ(page.var("LOADING"), "0");
  EXPECT_EQ(page.var("LOADINGCOMPLETE"), "1");
  EXPECT_EQ(page.var("SHOWSINGLESERVER"), std::nullopt);
  const std::string request = sent.fresh();
  EXPECT_EQ(testsupport::commandLines(request, "userlist"), Names{"userlist"});
  EXPECT_EQ(testsupport::commandLines(request, "history"), Names{"history"});
  // The lists are the server's now.
  EXPECT_EQ(field(serverRecord, "sessionsHash", "GONE"), "(none)");
  EXPECT_NE(field(serverRecord, "sessionsHash", "A2"), "(none)");
  EXPECT_NE(field(serverRecord, "usersHash", "reply").find("\nalice "), std::string::npos);

  // Without a current page the return names no action.
  testsupport::storeEntries(tree, testsupport::managerRecordId(admin.sessionId()),
                            {{"current_page", Map{{"page", CacheValue()}}}});
  EXPECT_EQ(admin.get("action=reloadData").var("REFRESH_URL"), "?page=body&action=&userName=&sessionId=");
}

// A list the server refuses is told with its words and keeps what was
// cached; the page says the lists are loaded only when both were.
TEST_F(ServerAccountPages, ReloadTellsARefusedListAndKeepsTheCachedOne) {
  ConnectedConsole admin(tree, "localhost", "vqadmin", "vqadmin123");
  const std::string serverRecord = testsupport::serverRecordId(admin.sessionId(), "localhost");
  admin.get("action=sessionList");
  const std::string staleUsers = "Username\n--------\nformer\n";
  struct Case {
    const char* what;
    const char* faults;
    bool usersLoaded;
    bool historyLoaded;
  };
  const Case cases[] = {
      {"nothing refused", "", true, true},
      {"the user list refused", "deny userlist\n", false, true},
      {"the history refused", "deny history\n", true, false},
      {"both refused", "deny userlist\ndeny history\n", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::storeEntries(tree, serverRecord,
                              {{"usersHash", Map{{"reply", staleUsers}}},
                               {"sessionsHash", Map{{"GONE", Map{{"username", "ghost"}}}}}});
    servers.setFaults("localhost", "22", c.faults);
    sent.fresh();
    TemplateDump page = admin.get("action=reloadData");
    const bool refused = !c.usersLoaded || !c.historyLoaded;
    EXPECT_EQ(page.var("LOADING"), "0");
    EXPECT_EQ(page.var("LOADINGCOMPLETE"), refused ? std::nullopt : std::optional<std::string>("1"));
    EXPECT_EQ(page.var("OPERATIONMESSAGE"), refused ? std::optional<std::string>("last.operation.failed") : std::nullopt);
    EXPECT_EQ(page.var("SERVEROPERATIONMESSAGE"),
              refused ? std::optional<std::string>(" ERROR: permission denied.<br>") : std::nullopt);
    EXPECT_EQ(page.var("REFRESH_URL"), "?page=body&action=sessionList&userName=&sessionId=");
    const std::string request = sent.fresh();
    EXPECT_EQ(testsupport::commandLines(request, "userlist"), Names{"userlist"});
    EXPECT_EQ(testsupport::commandLines(request, "history"), Names{"history"});
    // A refused list stays as it was cached; a loaded one is the server's.
    const std::string users = field(serverRecord, "usersHash", "reply");
    EXPECT_EQ(users == staleUsers, !c.usersLoaded) << users;
    EXPECT_EQ(field(serverRecord, "sessionsHash", "GONE") != "(none)", !c.historyLoaded);
    EXPECT_EQ(field(serverRecord, "sessionsHash", "A2") != "(none)", c.historyLoaded);
  }
  servers.setFaults("localhost", "22", "");
}

// A return that needs a login the browser session lacks goes to the page of
// the login it has; without a server login nothing is loaded and the server
// page shows, the return still set.
TEST_F(ServerAccountPages, ReloadReturnsOnlyToAPageTheLoginsAllow) {
  struct Case {
    const char* what;
    bool consoleLogin;
    const char* current;
    const char* returnTo;
  };
  const Case cases[] = {
      {"console login, a server page", true, "sessionList", "showManager"},
      {"console login, a console page", true, "confManagerUsers", "confManagerUsers"},
      {"no login, a server page", false, "sessionList", "showServer"},
      {"no login, a console page", false, "confManagerServers", "showServer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::ConsoleBrowser browser(tree);
    if (c.consoleLogin)
      browser.login("viverezid", "viverezid");
    else
      browser.get("action=showLoginForm");
    testsupport::storeEntries(tree, testsupport::managerRecordId(browser.sessionId()),
                              {{"current_page", Map{{"page", c.current}}}});
    TemplateDump page = browser.get("action=reloadData");
    EXPECT_EQ(page.var("REFRESH_URL"), std::string("?page=body&action=") + c.returnTo + "&userName=&sessionId=");
    EXPECT_EQ(page.var("REFRESH_SECONDS"), "2");
    EXPECT_EQ(page.var("SHOWSINGLESERVER"), "1");
    EXPECT_EQ(page.var("LOADINGCOMPLETE"), std::nullopt);
  }
  EXPECT_EQ(servers.transcript("localhost", "22"), "");
}

TEST_F(ServerAccountPages, AccountAndReloadOfAServerNotLoggedInShowTheServerPage) {
  ConnectedConsole admin(tree, "localhost", "vqadmin", "vqadmin123");
  admin.logout();
  sent.fresh();
  for (const char* action : {"vqserver_account", "vqserver_account&op=Save&vqserver_usr_pass1=fresh-one&vqserver_usr_pass2=fresh-one"}) {
    SCOPED_TRACE(action);
    TemplateDump page = admin.get(std::string("action=") + action + "&vqserver=localhost");
    EXPECT_EQ(page.var("SHOWSINGLESERVER"), "1");
    EXPECT_EQ(page.var("SHOWSERVERACCOUNT"), std::nullopt);
    EXPECT_EQ(page.var("OPERATIONMESSAGE"), std::nullopt);
  }
  EXPECT_EQ(sent.fresh(), "");
}

// The keep-alive sends each connected server one "nop" per call and nothing
// else, passes over a server without a login, and changes neither where the
// user works nor the current page.
TEST_F(ServerAccountPages, KeepAliveSendsOneNopToEachConnectedServer) {
  ConnectedConsole console(tree, "localhost", "vqadmin", "vqadmin123");
  console.connect(kSecondHost, "vqadmin", "vqadmin123");
  console.get("action=userList&vqserver=localhost");
  const std::string manager = testsupport::managerRecordId(console.sessionId());
  auto where = [&] {
    return Names{field(manager, "check_loggedTo", "name"), field(manager, "check_loggedTo", "vqserver"),
                 field(manager, "current_page", "page"), field(manager, "Connected_Servers_List", "server_host")};
  };
  const Names before = where();
  EXPECT_EQ(before, (Names{"localhost", "localhost", "userList", "localhost;vq2.example.test;"}));
  sent.fresh();
  sentToSecond.fresh();
  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE(call);
    TemplateDump page = console.get("action=nop");
    EXPECT_EQ(sent.fresh(), "nop\n");
    EXPECT_EQ(sentToSecond.fresh(), "nop\n");
    EXPECT_EQ(page.var("SHOWSINGLESERVER"), std::nullopt);
    EXPECT_EQ(page.var("SHOWERRORPAGE"), std::nullopt);
    EXPECT_EQ(page.var("OPERATIONMESSAGE"), std::nullopt);
    EXPECT_EQ(where(), before);
  }
  // A server whose record holds no login gets nothing, and the page stays
  // the keep-alive's.
  testsupport::storeEntries(tree, testsupport::serverRecordId(console.sessionId(), kSecondHost),
                            {{"loginHash", Map{{"login", ""}}}});
  TemplateDump page = console.get("action=nop");
  EXPECT_EQ(sent.fresh(), "nop\n");
  EXPECT_EQ(sentToSecond.fresh(), "");
  EXPECT_EQ(page.var("SHOWSINGLESERVER"), std::nullopt);
  EXPECT_EQ(where(), before);
}

// A server that dies during the keep-alive is forgotten in that call, one
// that stays silent is let go after the keep-alive's deadline and forgotten
// in the next call, once its connection has ended; the other server gets its
// "nop" every time, no call shows an error, and a forgotten server is not
// tried again.
TEST_F(ServerAccountPages, KeepAliveGoesOnPastALostOrSilentServer) {
  struct Case {
    const char* what;
    const char* faults;
    bool lostAtOnce;
    const char* workingOn;  // where the user works
  };
  const Case cases[] = {
      {"the server ends its session in the middle of the answer", "close nop\n", true, "localhost"},
      {"the server stays silent", "silentonce nop\n", false, kSecondHost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConnectedConsole console(tree, "localhost", "vqadmin", "vqadmin123",
                             {{"VIVEREZID_TEST_REPLY_DEADLINE_MS", "1500"}});
    const pid_t failing = console.pool();
    console.connect(kSecondHost, "vqadmin", "vqadmin123");
    console.get(std::string("action=showServer&vqserver=") + c.workingOn);
    const std::string manager = testsupport::managerRecordId(console.sessionId());
    servers.setFaults("localhost", "22", c.faults);
    sent.fresh();
    sentToSecond.fresh();

    // A call's answer names the servers still connected after it.
    auto call = [&](const char* toFailing, const char* stillConnected) {
      TemplateDump page = console.get("action=nop");
      EXPECT_EQ(sent.fresh(), toFailing);
      EXPECT_EQ(sentToSecond.fresh(), "nop\n");
      EXPECT_EQ(page.var("SHOWERRORPAGE"), std::nullopt);
      EXPECT_EQ(page.var("SHOWSINGLESERVER"), std::nullopt);
      EXPECT_EQ(page.var("OPERATIONMESSAGE"), std::nullopt);
      EXPECT_EQ(page.var("Connected_Hosts_List"), stillConnected);
    };
    call("nop\n", c.lostAtOnce ? "vq2.example.test;" : "localhost;vq2.example.test;");
    if (!c.lostAtOnce) {
      EXPECT_EQ(field(manager, "Connected_Servers_List", "server_host"), "localhost;vq2.example.test;");
      EXPECT_TRUE(testsupport::waitForPoolEnd(failing));
      call("", "vq2.example.test;");
    }
    EXPECT_TRUE(testsupport::waitForPoolEnd(failing));
    EXPECT_FALSE(testsupport::poolFilesExist(failing));
    EXPECT_EQ(field(manager, "Connected_Servers_List", "server_host"), "vq2.example.test;");
    EXPECT_EQ(field(manager, "Connected_Servers_List", "server_port"), "22;");
    EXPECT_EQ(field(manager, ManagerRecord::hostKey("localhost"), "sequenceid"), "");
    EXPECT_EQ(field(manager, ManagerRecord::hostKey(kSecondHost), "sequenceid").size(), 21u);
    EXPECT_FALSE(testsupport::storedRecord(tree, testsupport::serverRecordId(console.sessionId(), "localhost")));
    EXPECT_EQ(field(manager, "check_loggedTo", "vqserver"), c.lostAtOnce ? "(none)" : kSecondHost);
    // Not tried again.
    call("", "vq2.example.test;");
    servers.setFaults("localhost", "22", "");
  }
}

}  // namespace
