/*
 * Runs a test scenario against a logged-in VQServerData in a forked child. The child reports back
 * through the message channel in two messages: first "pool:" with the pool's process id, then the
 * scenario's JSON. The parent registers that pid for the suite's leftover check before it waits,
 * so a pool left running is still found if the later steps fail.
 */
#include "tests/support/LoggedInRequest.h"

#include <gtest/gtest.h>

#include <optional>

#include "managerdb/DatabaseBootstrap.h"
#include "startup/ConfigStore.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LeftoverCheck.h"
#include "tests/support/LinkRequest.h"
#include "web/RequestContext.h"

namespace testsupport {

nlohmann::json inLoggedInRequest(const TestTree& tree, const StandinServers& servers, const std::string& sessionId,
                                 const std::function<nlohmann::json(VQServerData&)>& scenario,
                                 const std::string& version) {
  using nlohmann::json;
  // The child defines the session database path and the session id before it creates and
  // initialises the session database. Its return value becomes the exit status the parent's wait
  // checks.
  ChildProcess request([&](const MessageChannel& channel) {
    configureLink(servers.program(), tree.path("share/keys/server.id_dsa.key"), "");
    CONFIG.define("CGI::Session.db.path", tree.sessionDb());
    CONFIG.define("CGI::SessionId", sessionId);
    ManagerDB::createManagerSessionDB(tree.sessionDb());
    ManagerDB::DBSessionInit();
    Web::RequestContext context;
    context.executingOperation = "Server_Only_Login";
    if (!version.empty()) context.serverVersion = version;

    VQServerData server("localhost", "22", sessionId);
    if (server.login_new("vqadmin", "vqadmin123").loggedIn != 1) {
      channel.send("login failed");
      return 1;
    }
    // The first connection id goes out as the pool's process id, which the parent reads with stoi.
    channel.send("pool:" + server.__recallConnectionIdList().front());
    const json out = scenario(server);
    server.vqserver_logout();
    // With error_handler_t::replace, invalid UTF-8 in the result is replaced rather than making
    // the dump throw.
    channel.send(out.dump(-1, ' ', false, json::error_handler_t::replace));
    return 0;
  });
  std::optional<std::string> pool = request.receive();
  // A prefix test on "pool:". Either "login failed" or no message at all (a child that ended
  // early) fails the test here.
  if (!pool || pool->rfind("pool:", 0) != 0) {
    ADD_FAILURE() << pool.value_or("no answer");
    return {};
  }
  const pid_t pid = std::stoi(pool->substr(5));
  rememberPool(pid);
  std::optional<std::string> answer = request.receive();
  EXPECT_EQ(request.wait(), 0);
  EXPECT_TRUE(waitForPoolEnd(pid));
  // If the child sent no second message, the result is null.
  return answer ? json::parse(*answer) : json{};
}

}  // namespace testsupport
