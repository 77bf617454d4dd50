// The session methods of the server data object that no page of the
// console calls yet, against the stand-in server through a real pool: the
// statistics images, the running sessions' history and the refresh. A
// forked request logs in, runs them, logs out and reports what it got.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "commands/ServerOperation.h"
#include "serverdata/VQServerData.h"
#include "startup/Digest.h"
#include "tests/support/LoggedInRequest.h"
#include "tests/support/StandinDialogue.h"
#include "tests/support/StandinServers.h"

namespace {

using nlohmann::json;
using testsupport::TestTree;

const std::string kSession = "SessionServerDataTestSessionId32";

// What the forked request did, as JSON.
json runScenario(const TestTree& tree, const testsupport::StandinServers& servers) {
  return testsupport::inLoggedInRequest(tree, servers, kSession, [](VQServerData& server) {
    json out;
    const std::string image = server.getImage("cpu", "hourly", "localhost", "", "small");
    out["image"] = Digest::base64Encode(image);
    out["stopped"] = server.getImage("swap", "daily", "node2.example", "", "");
    out["quote"] = server.getImage("cpu\"", "hourly", "localhost", "", "");
    out["tooLong"] = server.getImage(std::string(4100, 'c'), "hourly", "localhost", "", "");

    // The running sessions merge into what is cached; a refresh is exactly
    // the server's history.
    server.clearSessionsData();
    server.cache().retrieve("sessionsHash")->map()["ghost"] = CacheValue::Map{{"status", "Running"}};
    std::vector<std::string> running;
    out["runningFailed"] = server.loadRunningSessionsData(running).failed();
    out["running"] = running;
    out["countAfterRunning"] = server.getSessionsCount();
    server.refreshSessionsData();
    out["countAfterRefresh"] = server.getSessionsCount();
    out["ghostAfterRefresh"] = server.getSessionHash("ghost").isMap() && !server.getSessionHash("ghost").asMap()->empty();
    return out;
  });
}

TEST(SessionServerData, ImagesRunningSessionsAndRefresh) {
  TestTree tree;
  testsupport::StandinServers servers(tree);
  testsupport::addSeededServer(tree, "localhost");
  const json out = runScenario(tree, servers);
  ASSERT_FALSE(out.is_null());

  // A graph is the PNG image the server sent in Base64.
  const std::string image = Digest::base64Decode(out.at("image").get<std::string>()).value_or("");
  testsupport::PngCheck png = testsupport::checkPng(image);
  EXPECT_EQ(png.fault, "");
  EXPECT_GT(png.width, 0u);
  // A graph the server cannot draw (its reply 593), a value that cannot be
  // sent, or a line too long to frame, is "ERROR".
  EXPECT_EQ(out.at("stopped"), "ERROR");
  EXPECT_EQ(out.at("quote"), "ERROR");
  EXPECT_EQ(out.at("tooLong"), "ERROR");

  // The default seed has eight running sessions among 55.
  EXPECT_EQ(out.at("runningFailed"), false);
  EXPECT_EQ(out.at("running").size(), 8u);
  EXPECT_EQ(out.at("countAfterRunning"), 9);  // the eight and the ghost
  EXPECT_EQ(out.at("countAfterRefresh"), 55);
  EXPECT_EQ(out.at("ghostAfterRefresh"), false);

  const std::string sent = servers.transcript("localhost", "22");
  const std::string expected =
      "getstat --what=\"image\" --context=\"cpu\" --timeframe=\"hourly\" --hostnode=\"localhost\"  --timestamp=\"\"\n"
      "getstat --what=\"image\" --context=\"swap\" --timeframe=\"daily\" --hostnode=\"node2.example\"  "
      "--timestamp=\"\"\n"
      "history --status=\"Running\" \n"
      "history\n"
      "bye\n";
  EXPECT_NE(sent.find(expected), std::string::npos) << sent;
}

}  // namespace
