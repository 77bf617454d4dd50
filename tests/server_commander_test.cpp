// The server commander through a real connection pool against the stand-in
// server: set-up, login, commands by name, bye, exit, and what the console
// logs on the way.
#include <gtest/gtest.h>

#include "commands/ServerCommandTable.h"
#include "tests/support/CgiRunner.h"
#include "tests/support/CommanderRequest.h"
#include "tests/support/LeftoverCheck.h"
#include "tests/support/LinkRequest.h"
#include "tests/support/StandinServers.h"

namespace {

using namespace testsupport;
using nlohmann::json;

const char* const kHost = "vq.example";
const char* const kPort = "2022";
const std::string kPassword = "s3cret-Pw";
const std::string kSetUp = "set auth_mode password\nset verbose_mode 1\nset shell_mode shell\n";

pid_t poolOf(const std::string& made) { return made.rfind("made:", 0) == 0 ? std::stoi(made.substr(5)) : -1; }

class ServerCommanderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    servers.addServer(kHost, kPort, {"admin:" + kPassword + ":admin", "jo:jo-Pw:user"});
    configureLink(servers.program(), tree.path("share/keys/id"), tree.path("lib"));
  }

  std::string logFile() const { return tree.path("console.log"); }
  std::string consoleLog() const { return tree.exists("console.log") ? tree.readFile("console.log") : ""; }
  std::string transcript() const {
    return tree.exists(std::string("var/vq-standin/") + kHost + "_" + kPort + "/transcript")
               ? servers.transcript(kHost, kPort)
               : "";
  }

  // A server-login request that has forked its pool and logged in.
  std::unique_ptr<CommanderRequest> loggedIn(pid_t& pool) {
    auto request = std::make_unique<CommanderRequest>(kHost, kPort, "0", logFile());
    pool = poolOf(request->started());
    EXPECT_GT(pool, 0);
    EXPECT_EQ(request->login("admin", kPassword), (json{{"reachable", 1}, {"loggedIn", 1}}));
    return request;
  }

  // Ends the server session (and with it the pool) from an attached request.
  void endSession(CommanderRequest& request, pid_t pool) {
    EXPECT_EQ(request.logoutBye(), (json{{"loggedIn", 0}}));
    EXPECT_TRUE(waitForPoolEnd(pool));
    EXPECT_EQ(request.end(), 0);
  }

  TestTree tree;
  StandinServers servers{tree};
};

TEST_F(ServerCommanderTest, SetsUpLogsInReattachesAndSaysBye) {
  auto first = std::make_unique<CommanderRequest>(kHost, kPort, "0", logFile());
  const pid_t pool = poolOf(first->started());
  ASSERT_GT(pool, 0);
  EXPECT_EQ(first->state(), (json{{"isConnected", false}, {"isLogged", false}, {"connected", false},
                                  {"connectionId", std::to_string(pool)}, {"version", nullptr}}));
  EXPECT_EQ(first->getResult(), (json{{"result", nullptr}}));
  EXPECT_EQ(first->login("admin", kPassword), (json{{"reachable", 1}, {"loggedIn", 1}}));
  EXPECT_EQ(first->state(), (json{{"isConnected", true}, {"isLogged", true}, {"connected", true},
                                  {"connectionId", std::to_string(pool)}, {"version", "Version 3.5.0-4\n"}}));
  EXPECT_EQ(first->exec("userlevel"), (json{{"status", 1}}));
  EXPECT_EQ(first->getResult(), (json{{"result", "User: admin\nLevel: admin\n"}}));
  EXPECT_EQ(first->getResult(), (json{{"result", ""}}));
  EXPECT_EQ(first->end(), 0);

  // A later request attaches to the same pool: set up and logged in without
  // asking, no greeting read; its login skips the set-up.
  CommanderRequest later(kHost, kPort, "  " + std::to_string(pool) + "x", logFile(), "userList");
  EXPECT_EQ(later.started(), "made:" + std::to_string(pool));
  EXPECT_EQ(later.state(), (json{{"isConnected", true}, {"isLogged", true}, {"connected", false},
                                 {"connectionId", std::to_string(pool)}, {"version", nullptr}}));
  EXPECT_EQ(later.login("admin", kPassword), (json{{"reachable", 1}, {"loggedIn", 1}}));
  EXPECT_EQ(later.exec("nop"), (json{{"status", 1}}));
  // Bye, and then finish sends nothing more: logged out, greeting unseen.
  EXPECT_EQ(later.logoutBye(), (json{{"loggedIn", 0}}));
  EXPECT_EQ(later.finish(), json::object());
  EXPECT_EQ(later.logoutBye(), (json{{"loggedIn", 0}}));
  EXPECT_TRUE(waitForPoolEnd(pool));
  EXPECT_EQ(later.end(), 0);

  EXPECT_EQ(transcript(), kSetUp + "login\nadmin\n" + kPassword + "\nuserlevel\nlogin\nadmin\n" + kPassword +
                              "\nnop\nbye\n");
  const std::string log = consoleLog();
  EXPECT_NE(log.find("Executing command: userlevel"), std::string::npos);
  EXPECT_NE(log.find("sendStrBytes(): printing '*****'"), std::string::npos);
  EXPECT_EQ(log.find(kPassword), std::string::npos) << log;
}

TEST_F(ServerCommanderTest, FinishOnALoggedInConnectionSendsExit) {
  pid_t pool = -1;
  auto request = loggedIn(pool);
  EXPECT_EQ(request->finish(), json::object());
  EXPECT_EQ(request->state().at("isConnected"), false);
  EXPECT_EQ(request->state().at("isLogged"), false);
  EXPECT_EQ(request->state().at("connected"), false);
  EXPECT_TRUE(waitForPoolEnd(pool));
  EXPECT_EQ(request->end(), 0);
  EXPECT_EQ(transcript(), kSetUp + "login\nadmin\n" + kPassword + "\nexit\n");
}

TEST_F(ServerCommanderTest, LoginOutcomes) {
  struct Case {
    const char* what;
    std::string faults;
    std::string name, password;
    json outcome;
    std::string transcript;
    bool serverEnds = false;
  };
  const Case cases[] = {
      {"a wrong password", "", "admin", "wrong-Pw", {{"reachable", 1}, {"loggedIn", 0}},
       kSetUp + "login\nadmin\nwrong-Pw\n"},
      {"an unknown account", "", "nobody", "x-Pw", {{"reachable", 1}, {"loggedIn", 0}},
       kSetUp + "login\nnobody\nx-Pw\n"},
      {"a server that ends during its greeting", "close greeting\n", "admin", kPassword,
       {{"reachable", 0}, {"loggedIn", 0}}, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tree.writeFile(std::string("var/vq-standin/") + kHost + "_" + kPort + "/transcript", "");
    servers.setFaults(kHost, kPort, c.faults);
    CommanderRequest request(kHost, kPort, "0", logFile());
    const pid_t pool = poolOf(request.started());
    ASSERT_GT(pool, 0);
    EXPECT_EQ(request.login(c.name, c.password), c.outcome);
    EXPECT_EQ(request.state().at("isLogged"), false);
    if (!c.serverEnds) {
      // The connection is still in step: the next command reads its own answer.
      EXPECT_EQ(request.exec("nop"), (json{{"status", 1}}));
      EXPECT_EQ(transcript(), c.transcript + "nop\n");
      EXPECT_EQ(request.exec("bye"), (json{{"status", 1}}));
    }
    EXPECT_TRUE(waitForPoolEnd(pool));
    EXPECT_EQ(request.end(), 0);
    EXPECT_EQ(transcript(), c.transcript + (c.serverEnds ? "" : "nop\nbye\n"));
    EXPECT_EQ(consoleLog().find(c.password), std::string::npos);
  }
}

TEST_F(ServerCommanderTest, ASshClientThatCannotStartMakesTheServerUnreachable) {
  configureLink(tree.path("bin/missing/ruduz"), tree.path("share/keys/id"), tree.path("lib"));
  CommanderRequest request(kHost, kPort, "0", logFile());
  const pid_t pool = poolOf(request.started());
  ASSERT_GT(pool, 0);
  EXPECT_EQ(request.login("admin", kPassword), (json{{"reachable", 0}, {"loggedIn", 0}}));
  EXPECT_TRUE(waitForPoolEnd(pool));
  EXPECT_EQ(request.end(), 0);
  EXPECT_NE(consoleLog().find("CONNECTION NOT INITIALIZED..."), std::string::npos);
}

TEST_F(ServerCommanderTest, ARefusedCommandLeavesTheNextOneItsOwnAnswer) {
  pid_t pool = -1;
  auto request = loggedIn(pool);
  // The server answers userlevel with an error code and more lines after it.
  servers.setFaults(kHost, kPort, "wrongcode userlevel 500\n");
  EXPECT_EQ(request->exec("userlevel"), (json{{"status", 0}}));
  EXPECT_EQ(request->getResult(), (json{{"result", ""}}));
  servers.setFaults(kHost, kPort, "");
  EXPECT_EQ(request->exec("nop"), (json{{"status", 1}}));
  EXPECT_EQ(request->exec("userlevel"), (json{{"status", 1}}));
  EXPECT_EQ(request->getResult(), (json{{"result", "User: admin\nLevel: admin\n"}}));

  // Refused again, and the request ends: a later request reads its own answer.
  servers.setFaults(kHost, kPort, "wrongcode userlevel 500\n");
  EXPECT_EQ(request->exec("userlevel"), (json{{"status", 0}}));
  EXPECT_EQ(request->end(), 0);
  servers.setFaults(kHost, kPort, "");
  CommanderRequest later(kHost, kPort, std::to_string(pool), logFile(), "userList");
  EXPECT_EQ(later.started(), "made:" + std::to_string(pool));
  EXPECT_EQ(later.exec("userlevel"), (json{{"status", 1}}));
  EXPECT_EQ(later.getResult(), (json{{"result", "User: admin\nLevel: admin\n"}}));
  endSession(later, pool);
}

TEST_F(ServerCommanderTest, NamesAreLookedUpByPrefixAndUnknownOnesSendNothing) {
  pid_t pool = -1;
  auto request = loggedIn(pool);
  const std::string before = transcript();
  EXPECT_EQ(request->exec("configure", {{"configureListCommand", "x"}}),
            (json{{"exception", "General:Exception::VQCommander::General: Error, undefined command "
                                "'configure'. \n"}}));
  EXPECT_EQ(request->exec("Nop"), (json{{"exception", "General:Exception::VQCommander::General: Error, "
                                                      "undefined command 'Nop'. \n"}}));
  // An argument without a value: nothing is sent, and the arguments given
  // are gone afterwards.
  EXPECT_EQ(request->exec("adduser", {{"useraddcommand", "adduser --username=\"x\""}}),
            (json{{"exception", "VQCommander::Error:Exception::VQCommander::Error: Error: Undefined value for "
                                "sequence parameter 'password'.\n"}}));
  EXPECT_EQ(request->exec("adduser", {{"password", "p-Pw"}}),
            (json{{"exception", "VQCommander::Error:Exception::VQCommander::Error: Error: Undefined value for "
                                "sequence parameter 'useraddcommand'.\n"}}));
  EXPECT_EQ(transcript(), before);
  // A name with more letters after a table name runs that entry.
  EXPECT_EQ(request->exec("nopAndMore"), (json{{"status", 1}}));
  EXPECT_EQ(request->exec("userlevelOfAdmin"), (json{{"status", 1}}));
  EXPECT_EQ(request->getResult(), (json{{"result", "User: admin\nLevel: admin\n"}}));
  EXPECT_EQ(transcript(), before + "nop\nuserlevel\n");
  endSession(*request, pool);
}

TEST_F(ServerCommanderTest, ConnectionIdsAndConnectionsThatCannotBeAttached) {
  struct Case {
    const char* id;
    const char* operation;
    std::string outcome;  // "fresh" for a newly forked pool
  };
  const Case cases[] = {
      {"", "Server_Only_Login", "fresh"},
      {"abc", "Server_Only_Login", "fresh"},
      {"999999", "userList", "ConnectionBad:Error 5000: connection pipe '999999' is bad:  \n"},
      {" -3", "userList", "ConnectionBad:Error 5000: connection pipe '-3' is bad:  \n"},
      // Outside the server login a fresh connection is a lost one; the
      // transport's exception passes unchanged.
      {"0", "userList",
       "VQCommander::Error:Exception::VQCommander::Error: Error: Cannot create connection '0': expected pipes "
       "/tmp/ruduz_1.{out,err,in} do not exists.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    CommanderRequest request(kHost, kPort, c.id, logFile(), c.operation);
    const std::string started = request.started();
    if (c.outcome != "fresh") {
      EXPECT_EQ(started, c.outcome);
      EXPECT_EQ(request.end(), 0);
      continue;
    }
    const pid_t pool = poolOf(started);
    ASSERT_GT(pool, 0) << started;
    EXPECT_EQ(request.state().at("isConnected"), false);
    EXPECT_EQ(request.exec("bye"), (json{{"status", 1}}));
    EXPECT_TRUE(waitForPoolEnd(pool));
    EXPECT_EQ(request.end(), 0);
  }

  // A pool that another request holds is busy once the attach limit is out.
  pid_t pool = -1;
  auto holder = loggedIn(pool);
  CommanderRequest waiting(kHost, kPort, std::to_string(pool), logFile(), "userList");
  EXPECT_EQ(waiting.started(std::chrono::seconds(40)),
            "ConnectionBusy:Exception::VQServerCommander::ConnectionBusy: connection not available, connection "
            "pipe '" + std::to_string(pool) + "' is busy: Connection is used by another process \n");
  EXPECT_EQ(waiting.end(), 0);
  endSession(*holder, pool);
}

TEST_F(ServerCommanderTest, EveryCommandOfTheTableSendsItsLine) {
  struct Case {
    const char* name;
    CommanderRequest::Arguments arguments;
    std::string line;  // what the server must receive first
  };
  const Case cases[] = {
      {"userlevel", {}, "userlevel"},
      {"nop", {}, "nop"},
      {"nodelist", {}, "nodelist"},
      {"nodeadd", {{"nodeaddcommand", "nodeadd --host=\"n1.example\" --port=\"5000\" --connection=\"ssh\""}},
       "nodeadd --host=\"n1.example\" --port=\"5000\" --connection=\"ssh\""},
      {"nodestart", {{"nodestartcommand", "nodestart --node=\"n1.example\""}}, "nodestart --node=\"n1.example\""},
      {"nodestop", {{"nodestopcommand", "nodestop --node=\"n1.example\""}}, "nodestop --node=\"n1.example\""},
      {"nodedel", {{"nodedelcommand", "nodedel --node=\"n1.example\""}}, "nodedel --node=\"n1.example\""},
      {"userlist", {}, "userlist"},
      {"singleuser", {{"singleusercommand", "userlist --username=\"jo\""}}, "userlist --username=\"jo\""},
      {"adduser",
       {{"useraddcommand", "adduser --username=\"kim\" --system=\"0\" --nohome=\"1\""}, {"password", "kim-Pw"}},
       "adduser --username=\"kim\" --system=\"0\" --nohome=\"1\""},
      {"enableuser", {{"userenablecommand", "enableuser --username=\"kim\""}}, "enableuser --username=\"kim\""},
      {"disableuser", {{"userdisablecommand", "disableuser --username=\"kim\""}},
       "disableuser --username=\"kim\""},
      {"changeuserpassword",
       {{"userchangepasswordcommand", "passwd --username=\"jo\""}, {"currentpassword", "jo-Pw"},
        {"newpassword", "jo-new-Pw"}},
       "passwd --username=\"jo\""},
      {"changeadminpassword",
       {{"userchangepasswordcommand", "passwd --username=\"kim\" --system=\"1\""}, {"newpassword", "kim-new-Pw"}},
       "passwd --username=\"kim\" --system=\"1\""},
      {"showprofiles", {{"profilescommand", "rulelist --user=\"jo\""}}, "rulelist --user=\"jo\""},
      {"setprofiles", {{"setprofilescommand", "ruleadd --user=\"jo\" --service=\"ssh\" --value=\"yes\" "}},
       "ruleadd --user=\"jo\" --service=\"ssh\" --value=\"yes\" "},
      {"deluser", {{"userdelcommand", "deleteuser --username=\"kim\"   --system=\"1\"  --home=\"1\" "}},
       "deleteuser --username=\"kim\"   --system=\"1\"  --home=\"1\" "},
      {"sessionhistory", {{"historycommand", "history"}}, "history"},
      {"suspendsession", {{"suspendcommand", "suspend --sessionid=\"7\""}}, "suspend --sessionid=\"7\""},
      {"terminatesession", {{"terminatecommand", "terminate --sessionid=\"7\""}},
       "terminate --sessionid=\"7\""},
      {"getstat",
       {{"getstatcommand", "getstat --what=\"image\" --context=\"sessions\" --timeframe=\"day\" "
                           "--hostnode=\"n1.example\"  --timestamp=\"1700000000\""}},
       "getstat --what=\"image\" --context=\"sessions\" --timeframe=\"day\" --hostnode=\"n1.example\"  "
       "--timestamp=\"1700000000\""},
      {"broadcast", {{"broadcastcommand", "broadcast --message=\"Maintenance at noon\" "}},
       "broadcast --message=\"Maintenance at noon\" "},
      {"message", {{"messagecommand", "message --sessionid=\"7,8\" --message=\"Hello\" "}},
       "message --sessionid=\"7,8\" --message=\"Hello\" "},
      {"configureList", {{"configureListCommand", "configure --action=\"listkeys\" "}},
       "configure --action=\"listkeys\" "},
      {"configureGetValue", {{"configureGetValueCommand", "configure --action=\"listkeyvalues\" "}},
       "configure --action=\"listkeyvalues\" "},
      {"configureSet",
       {{"configureSetCommand", "configure --action=\"setkeyvalue\" --key=\"MaxSessions\" --value=\"20\" "}},
       "configure --action=\"setkeyvalue\" --key=\"MaxSessions\" --value=\"20\" "},
      {"configureGetDesc", {{"configureGetDescCommand", "configure --action=\"listkeydescriptions\" "}},
       "configure --action=\"listkeydescriptions\" "},
      {"getlog", {{"getlogcommand", "getlog --sessionid=\"7\" --type=\"stats\"  --level=\"partial\" "}},
       "getlog --sessionid=\"7\" --type=\"stats\"  --level=\"partial\" "},
      {"bye", {}, "bye"},
  };
  EXPECT_EQ(std::size(cases), ServerCommandTable::commands().size());

  pid_t pool = -1;
  auto request = loggedIn(pool);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(ServerCommandTable::find(c.name), nullptr);
    EXPECT_EQ(ServerCommandTable::find(c.name)->name, c.name);
    const std::string before = transcript();
    const json outcome = request->exec(c.name, c.arguments);
    ASSERT_TRUE(outcome.contains("status")) << outcome;
    const std::string received = transcript().substr(before.size());
    EXPECT_EQ(received.substr(0, c.line.size() + 1), c.line + "\n");
    const json result = request->getResult().at("result");
    const std::string name = c.name;
    if (name == "suspendsession" || name == "terminatesession" || name == "broadcast" || name == "message") {
      EXPECT_EQ(result, "");  // whatever the server answers
    }
    // Assertions on the status and the result text of each command are added
    // here once the stand-in server answers the whole command table.
    if (name == "bye") break;
    // Whatever the answer, the connection is in step for the next command.
    EXPECT_EQ(request->exec("nop"), (json{{"status", 1}}));
  }
  EXPECT_TRUE(waitForPoolEnd(pool));
  EXPECT_EQ(request->end(), 0);
  const std::string log = consoleLog();
  for (const std::string& password : {kPassword, std::string("kim-Pw"), std::string("jo-Pw"),
                                      std::string("jo-new-Pw"), std::string("kim-new-Pw")})
    EXPECT_EQ(log.find(password), std::string::npos) << password;
}

TEST(ServerCommandTableTest, FindsTheFirstEntryWhoseNameBeginsTheName) {
  const std::pair<const char*, const char*> cases[] = {
      {"userlevel", "userlevel"},
      {"nodelistPage2", "nodelist"},
      {"configureGetValueOfKey", "configureGetValue"},
      {"configureList", "configureList"},
      {"changeadminpassword", "changeadminpassword"},
      {"byebye", "bye"},
      {"configure", nullptr},
      {"Nop", nullptr},
      {"", nullptr},
      {"node", nullptr},
  };
  for (const auto& [name, entry] : cases) {
    SCOPED_TRACE(name);
    const ServerCommand* found = ServerCommandTable::find(name);
    if (!entry) {
      EXPECT_EQ(found, nullptr);
      continue;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, entry);
  }
  // No name of the table begins another, so the order decides nothing for
  // the names themselves.
  for (const ServerCommand& a : ServerCommandTable::commands())
    for (const ServerCommand& b : ServerCommandTable::commands())
      if (&a != &b) {
        EXPECT_FALSE(b.name.starts_with(a.name)) << a.name << " / " << b.name;
      }
}

}  // namespace
