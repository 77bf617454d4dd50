// The configuration values, users and nodes of the server data object
// against the stand-in server through a real pool: a forked request logs
// in, asks, logs out and reports what it got and what the server received.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "commands/ServerOperation.h"
#include "managerdb/RecordFields.h"
#include "serverdata/VQServerData.h"
#include "tests/support/LoggedInRequest.h"
#include "tests/support/StandinDialogue.h"
#include "tests/support/StandinServers.h"

namespace {

using nlohmann::json;
using testsupport::TestTree;

const std::string kSession = "ServerDataUsersTestSessionId32ch";

json optionalText(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// Runs scenario in a forked, logged-in request (version: the request's
// major server version) and returns what it reported.
json inRequest(const TestTree& tree, const testsupport::StandinServers& servers, const std::string& version,
               const std::function<json(VQServerData&)>& scenario) {
  return testsupport::inLoggedInRequest(tree, servers, kSession, scenario, version);
}

// How many lines of text begin with prefix.
int count(const std::string& text, const std::string& prefix) {
  int n = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, prefix.size(), prefix) == 0) ++n;
    at = end + 1;
  }
  return n;
}

class ServerDataUsers : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::addSeededServer(tree, "localhost"); }
  TestTree tree;
  testsupport::StandinServers servers{tree};
};

TEST_F(ServerDataUsers, ConfigurationValuesAreReadOncePerRequest) {
  const json out = inRequest(tree, servers, "3", [](VQServerData& server) {
    json got;
    got["first"] = optionalText(server.get_confValue("EnableUserDB"));
    got["again"] = optionalText(server.get_confValue("EnableUserDB"));
    got["older name"] = optionalText(server.get_confValue("ENABLE_USER_DB"));
    got["quoted name"] = optionalText(server.get_confValue("Log\"Level"));
    // A default is a default: the current value stays.
    got["default"] = optionalText(server.get_default_confValue("LogLevel"));
    got["empty default"] = optionalText(server.get_default_confValue("AdminEmail"));
    got["no default"] = optionalText(server.get_default_confValue("NoSuchKey"));
    got["record"] = server.get_conf_hashref("LogLevel");
    // A value set is the memo's value; a refused one sends the next read
    // to the server.
    got["set"] = server.set_confValue("LogLevel", "debug").failed();
    got["after set"] = optionalText(server.get_confValue("LogLevel"));
    got["refused"] = server.set_confValue("SessionLimit", "many").failed();
    got["quote refused"] = server.set_confValue("LogLevel", "de\"bug").refused == ServerOperation::Refusal::InvalidValue;
    got["after refusal"] = optionalText(server.get_confValue("SessionLimit"));
    got["description"] = optionalText(server.get_confDesc("SessionLimit"));
    got["unknown description"] = optionalText(server.get_confDesc("NoSuchKey"));
    got["keys"] = server.get_confKey_list().size();
    return got;
  });
  EXPECT_EQ(out["first"], "1");
  EXPECT_EQ(out["again"], "1");
  EXPECT_EQ(out["older name"], nullptr);
  EXPECT_EQ(out["quoted name"], "info");
  EXPECT_EQ(out["default"], "warning");
  EXPECT_EQ(out["empty default"], "");
  EXPECT_EQ(out["no default"], nullptr);
  EXPECT_EQ(out["record"]["value"], "info");
  EXPECT_EQ(out["record"]["default"], "warning");
  EXPECT_EQ(out["record"]["desc"], "General: Detail of the server log");
  EXPECT_EQ(out["set"], false);
  EXPECT_EQ(out["after set"], "debug");
  EXPECT_EQ(out["refused"], true);
  EXPECT_EQ(out["quote refused"], true);
  EXPECT_EQ(out["after refusal"], "20");
  EXPECT_EQ(out["description"], "Session: Most sessions the server runs at once");
  EXPECT_EQ(out["unknown description"], nullptr);
  EXPECT_EQ(out["keys"], 26);

  const std::string sent = servers.transcript("localhost", "22");
  // Once at the start, once after the refused set.
  EXPECT_EQ(count(sent, "configure --action=\"listkeyvalues\""), 2) << sent;
  EXPECT_EQ(count(sent, "configure --action=\"listkeydescriptions\""), 1) << sent;
  EXPECT_EQ(count(sent, "configure --action=\"getdefaultkeyvalue\" --key=\"LogLevel\" "), 1) << sent;
  EXPECT_EQ(count(sent, "configure --action=\"setkeyvalue\" --key=\"LogLevel\" --value=\"debug\" "), 1) << sent;
  EXPECT_EQ(count(sent, "configure --action=\"setkeyvalue\" --key=\"LogLevel\" --value=\"de\""), 0) << sent;
}

TEST_F(ServerDataUsers, AVersionOneServerIsNotAskedForDefaults) {
  const json out = inRequest(tree, servers, "1", [](VQServerData& server) {
    return json{{"default", optionalText(server.get_default_confValue("LogLevel"))}};
  });
  EXPECT_EQ(out["default"], nullptr);
  EXPECT_EQ(count(servers.transcript("localhost", "22"), "configure"), 0);
}

TEST_F(ServerDataUsers, LookupsAndReloads) {
  const json out = inRequest(tree, servers, "3", [](VQServerData& server) {
    json got;
    got["empty name"] = server.getUserHash("").asMap()->empty();
    // An unknown name reads the list once, then no more in this request.
    got["unknown"] = server.getUserHash("ghost").asMap()->empty();
    got["unknown again"] = server.getUserHash("ghost").asMap()->empty();
    got["count"] = server.getUsersCount();
    got["carol system"] = RecordFields::text(&server.getUserHash("carol"), "system");
    got["alice system"] = RecordFields::text(&server.getUserHash("alice"), "system");
    got["ghost cached"] = server.getUsersCount() != 14;
    // One user is kept beside the list, which stays whole.
    got["single failed"] = server.loadSingleUserData("bob").failed();
    got["after single"] = server.getUsersCount();
    got["single bob"] = RecordFields::text(&server.getSingleUserHash("bob"), "uid");
    got["single alice"] = server.getSingleUserHash("alice").asMap()->empty();
    // A node name absent from a cached list asks nothing.
    got["node"] = RecordFields::text(&server.getNodeHash("node3.example:22"), "Connection");
    got["no node"] = server.getNodeHash("nowhere").asMap()->empty();
    got["hosts"] = server.get_available_host_list();
    // An empty list is refreshed and paged in name order, whatever order
    // was asked.
    server.clearNodesData();
    got["nodes page"] = server.getNodesList(1, 2, 3, "DESC");
    return got;
  });
  EXPECT_EQ(out["empty name"], true);
  EXPECT_EQ(out["unknown"], true);
  EXPECT_EQ(out["unknown again"], true);
  EXPECT_EQ(out["count"], 14);
  EXPECT_EQ(out["carol system"], "1");
  EXPECT_EQ(out["alice system"], "");
  EXPECT_EQ(out["ghost cached"], false);
  EXPECT_EQ(out["single failed"], false);
  EXPECT_EQ(out["after single"], 14);
  EXPECT_EQ(out["single bob"], "1002");
  EXPECT_EQ(out["single alice"], true);
  EXPECT_EQ(out["node"], "ssh");
  EXPECT_EQ(out["no node"], true);
  EXPECT_EQ(out["hosts"], "node1.example:4000,node2.example:4000,node3.example:22,");
  EXPECT_EQ(out["nodes page"], json({"node1.example:4000", "node2.example:4000"}));
  const std::string sent = servers.transcript("localhost", "22");
  EXPECT_EQ(count(sent, "userlist"), 2) << sent;  // the unknown name once, then bob
  EXPECT_EQ(count(sent, "nodelist"), 3) << sent;  // the first lookup, the host list, the empty list
}

}  // namespace
