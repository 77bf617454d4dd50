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
