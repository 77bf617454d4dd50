// Which connection a server data object uses: the remembered connection ids
// tried in turn, busy and bad ones, the limit of three, a new connection
// only for the server login; and the login, logout and level methods that
// must send nothing. Attach outcomes are scripted; the real pools are used
// by the CGI tests of the server login.
#include <ctime>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commands/Exception/VQServerCommanderExceptions.h"
#include "link/Exception/VQCommanderExceptions.h"
#include "managerdb/DatabaseBootstrap.h"
#include "managerdb/SessionStore.h"
#include "serverdata/VQServerData.h"
#include "startup/ConfigStore.h"
#include "tests/support/CgiRunner.h"
#include "web/RequestContext.h"

namespace {

using Map = CacheValue::Map;

const std::string kSession = "ConnectionChoiceSessionIdOf32Chr";
const std::string kNewPool = "4242";

// A data object whose attaches end as scripted: per id "ok", "busy" or
// "bad"; a new connection ("0") gives kNewPool in the server login and is
// refused like the transport refuses it elsewhere.
class ScriptedServerData : public VQServerData {
 public:
  explicit ScriptedServerData(std::map<std::string, std::string> outcomes)
      : VQServerData("vq.example.test", "22", kSession), outcomes_(std::move(outcomes)) {}

  using VQServerData::chooseConnection;
  std::vector<std::string> tried;

 protected:
  std::string __connectVQServerCommander(const std::string& id) override {
    tried.push_back(id);
    if (id == "0") {
      if (RequestValues::current().executingOperation != "Server_Only_Login") {
        RequestValues::current().connectionLost = true;
        throw Exception::VQCommander::Error("no new connection outside the server login");
      }
      return kNewPool;
    }
    const std::string outcome = outcomes_.at(id);
    if (outcome == "busy") throw Exception::VQServerCommander::ConnectionBusy(5000, "pipe '" + id + "' is busy");
    if (outcome == "bad") throw Exception::VQServerCommander::ConnectionBad(5000, "pipe '" + id + "' is bad");
    return id;
  }

 private:
  std::map<std::string, std::string> outcomes_;
};

class ConnectionChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    CONFIG.clear();
    Main::fillDefaults();
    CONFIG.define("CGI::Session.db.path", tree.sessionDb());
    CONFIG.define("CGI::SessionId", kSession);
    ManagerDB::createManagerSessionDB(tree.sessionDb());
    ManagerDB::DBSessionInit();
    request.emplace();
  }
  void TearDown() override {
    request.reset();
    ManagerDB::DBHandlerPool().clear();
  }

  // Remembers ids, each with time_created "1".
  static void remember(VQServerData& server, const std::vector<std::string>& ids) {
    CacheValue connections = Map{};
    for (const std::string& id : ids) connections[id] = Map{{"time_created", "1"}};
    server.cache().store("rhConnections", connections);
  }

  static std::map<std::string, std::string> rememberedTimes(VQServerData& server) {
    std::map<std::string, std::string> times;
    if (const CacheValue* entry = server.cache().retrieve("rhConnections"))
      if (const Map* map = entry->asMap())
        for (const auto& [id, value] : *map) times[id] = value.find("time_created")->text();
    return times;
  }

  testsupport::TestTree tree;
  std::optional<Web::RequestContext> request;
};

TEST_F(ConnectionChoice, RememberedConnectionsAreTriedBeforeANewOne) {
  struct Case {
    const char* what;
    const char* action;
    std::map<std::string, std::string> outcomes;  // the remembered ids and how they attach
    std::vector<std::string> tried;
    std::vector<std::string> rememberedAfter;
    const char* raised;  // "" none, else a part of the exception's text
    bool isNew;
  } cases[] = {
      {"nothing remembered: the login starts a connection", "Server_Only_Login", {}, {"0"}, {kNewPool}, "", true},
      {"nothing remembered: elsewhere the connection is lost", "showServer", {}, {"0"}, {}, "no new connection", false},
      {"a gone pool is forgotten, then a new one is started", "Server_Only_Login",
       {{"101", "bad"}}, {"101", "0"}, {kNewPool}, "", true},
      {"a gone pool outside the login: forgotten, and lost", "showServer",
       {{"101", "bad"}}, {"101", "0"}, {}, "no new connection", false},
      {"three busy: the limit", "Server_Only_Login",
       {{"101", "busy"}, {"102", "busy"}, {"103", "busy"}}, {"101", "102", "103"}, {"101", "102", "103"},
       "all connections are busy, reached the maximum connection number ", false},
      {"one bad and two busy: room for a new one, which replaces the busy", "Server_Only_Login",
       {{"101", "busy"}, {"102", "bad"}, {"103", "busy"}}, {"101", "102", "103", "0"}, {kNewPool}, "", true},
      {"the first busy, the second attaches", "showServer",
       {{"101", "busy"}, {"102", "ok"}}, {"101", "102"}, {"101", "102"}, "", false},
      {"busy is not lost: the page is refused, nothing forgotten", "showServer",
       {{"101", "busy"}}, {"101"}, {"101"}, "try again", false},
      {"busy and bad outside the login: still busy", "sessionList",
       {{"101", "bad"}, {"102", "busy"}}, {"101", "102"}, {"102"}, "try again", false},
  };
  for (const Case& c : cases) {
    request.emplace();
    request->executingOperation = c.action;
    ScriptedServerData server(c.outcomes);
    std::vector<std::string> ids;
    for (const auto& [id, outcome] : c.outcomes) ids.push_back(id);
    remember(server, ids);

    std::string raised;
    try {
      server.chooseConnection();
    } catch (const Exception::Common& failure) {
      raised = failure.toString();
    }
    if (std::string(c.raised).empty())
      EXPECT_EQ(raised, "") << c.what;
    else
      EXPECT_NE(raised.find(c.raised), std::string::npos) << c.what << ": " << raised;
    EXPECT_EQ(server.tried, c.tried) << c.what;
    std::vector<std::string> remembered;
    for (const auto& [id, time] : rememberedTimes(server)) remembered.push_back(id);
    EXPECT_EQ(remembered, c.rememberedAfter) << c.what;
    EXPECT_EQ(server.connectionIsNew(), c.isNew) << c.what;
    EXPECT_EQ(request->connectionLost, std::string(c.raised) == "no new connection") << c.what;
    // The next case starts from no record.
    server.deleteSession();
    ASSERT_EQ(SessionStore::current()->writeBack(), SessionStore::WriteBack::Stored);
  }
}

TEST_F(ConnectionChoice, AnAttachRefreshesOnlyTheUsedConnection) {
  request->executingOperation = "showServer";
  ScriptedServerData server({{"101", "busy"}, {"102", "ok"}});
  remember(server, {"101", "102"});
  server.chooseConnection();
  const auto times = rememberedTimes(server);
  EXPECT_EQ(times.at("101"), "1");
  EXPECT_GT(std::stoll(times.at("102")), 1000000000LL);
}

// The time of the attached connection is refreshed once it is a day old,
// as a record's access time is: a server page that only attaches leaves
// the server record as it was loaded, and so is not written back.
TEST_F(ConnectionChoice, AnAttachRefreshesTheTimeOnlyOnceItIsADayOld) {
  const long long now = std::time(nullptr);
  struct {
    const char* what;
    std::string stored;
    bool refreshed;
  } cases[] = {
      {"an hour old", std::to_string(now - 3600), false},
      {"just under a day old", std::to_string(now - 86390), false},
      {"a day old", std::to_string(now - 86400), true},
      {"in the future", std::to_string(now + 3600), true},
      {"not a number", "soon", true},
      {"a number and more", std::to_string(now) + "x", true},
  };
  for (const auto& c : cases) {
    request.emplace();
    request->executingOperation = "showServer";
    ScriptedServerData server(std::map<std::string, std::string>{{"102", "ok"}});
    server.cache().store("rhConnections", Map{{"102", Map{{"time_created", c.stored}}}});
    server.chooseConnection();
    const std::string after = rememberedTimes(server).at("102");
    if (c.refreshed) {
      EXPECT_GE(std::stoll(after), now) << c.what;
    } else {
      EXPECT_EQ(after, c.stored) << c.what;
    }
    server.deleteSession();
    ASSERT_EQ(SessionStore::current()->writeBack(), SessionStore::WriteBack::Stored);
  }
}

// Without a recorded login, or with the connection found lost, these
// methods must not reach for a connection at all.
TEST_F(ConnectionChoice, LoginLogoutAndLevelThatSendNothing) {
  request->executingOperation = "vqserver_logout";
  ScriptedServerData server({});

  EXPECT_EQ(server.loginLevel(), "");
  EXPECT_EQ(server.isAdmin(), 0);

  VQServerData::LoginOutcome outcome = server.login_new("", "secret");
  EXPECT_EQ(outcome.reachable, 0);
  EXPECT_EQ(outcome.loggedIn, 0);
  EXPECT_EQ(server.login("", "secret"), std::make_pair(std::string(), std::string()));

  server.cache().store("loginHash", Map{{"login", "vqadmin"}});
  outcome = server.login_new("", "secret");
  EXPECT_EQ(outcome.reachable, 1);
  EXPECT_EQ(outcome.loggedIn, 0);
  EXPECT_EQ(server.login("", "secret").first, "vqadmin");

  server.cache().store("ServerVersion", Map{{"SERVER_VERSION", "Version 3.5.0-4\n"}});
  request->connectionLost = true;
  EXPECT_EQ(server.vqserver_logout(), std::make_pair(1, std::string()));
  EXPECT_EQ(server.isLoggedIn(), "");
  EXPECT_STREQ(std::getenv("CURRENT_SERVER_VERSION_DESCRIPTION"), "Version 3.5.0-4");
  EXPECT_TRUE(server.tried.empty());
}

}  // namespace
