// The connection pool against the stand-in server: a request forks it,
// later requests attach to it, and it ends with its ssh client.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "link/LinkTimings.h"
#include "tests/support/CgiRunner.h"
#include "tests/support/LeftoverCheck.h"
#include "tests/support/LinkRequest.h"
#include "tests/support/StandinServers.h"

namespace {

using namespace testsupport;

const char* const kHost = "srv.example";
const char* const kPort = "2222";
const std::string kPrompt = "VQ> 105 ";

// The pid of the pool in an "attached:<pid>" answer.
pid_t poolOf(const std::string& started) {
  return started.rfind("attached:", 0) == 0 ? std::stoi(started.substr(9)) : -1;
}

// The pool's ssh client (its only child), or -1.
pid_t sshClientOf(pid_t pool) {
  std::ifstream children("/proc/" + std::to_string(pool) + "/task/" + std::to_string(pool) + "/children");
  pid_t child = -1;
  children >> child;
  return child;
}

class ConnectionPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    servers.addServer(kHost, kPort, {"admin:secret:admin", "jo:pw:user"});
    configureLink(servers.program(), tree.path("share/keys/id"), tree.path("lib"));
  }

  // A server-login request that has forked its pool and read the greeting.
  std::unique_ptr<LinkRequest> login(pid_t& pool) {
    auto request = std::make_unique<LinkRequest>(kHost, kPort, "0");
    std::string started = request->started();
    pool = poolOf(started);
    EXPECT_GT(pool, 0) << started;
    EXPECT_EQ(request->readUntil(kPrompt), "got:HELLO VQSERVER - Version 3.5.0-4\n" + kPrompt);
    return request;
  }

  // Ends the pool through its server ("exit") from a request attached to it.
  void endPool(LinkRequest& request, pid_t pool) {
    EXPECT_EQ(request.send("exit"), "ok");
    EXPECT_EQ(request.readUntil("\n"), "got:VQ> 999 Bye\n");
    EXPECT_TRUE(waitForPoolEnd(pool));
    EXPECT_FALSE(poolPipesExist(pool));
  }

  TestTree tree;
  StandinServers servers{tree};
};

TEST_F(ConnectionPoolTest, LoginRequestForksThePoolLaterRequestsReuseItAndABusyOneIsRefused) {
  pid_t pool = -1;
  auto first = login(pool);
  ASSERT_GT(pool, 0);
  for (const char* set : {"set auth_mode password", "set verbose_mode 1", "set shell_mode shell"}) {
    EXPECT_EQ(first->send(set), "ok");
    EXPECT_EQ(first->readUntil(kPrompt), "got:" + kPrompt);
  }
  EXPECT_EQ(first->send("login"), "ok");
  EXPECT_EQ(first->readUntil("\n"), "got:VQ> 101 Username:\n");
  EXPECT_EQ(first->send("admin"), "ok");
  EXPECT_EQ(first->readUntil("\n"), "got:VQ> 102 Password:\n");
  EXPECT_EQ(first->send("secret"), "ok");
  EXPECT_EQ(first->readUntil(kPrompt), "got:VQ> 103 Login successful\n" + kPrompt);

  // While the first request holds the locks, another one waits out the
  // attach limit and is told the connection is busy.
  LinkRequest third(kHost, kPort, std::to_string(pool));
  EXPECT_EQ(third.started(std::chrono::seconds(40)),
            "busy:Error 5000: connection not available, Connection is used by another process \n");
  EXPECT_EQ(third.end(), 0);
  EXPECT_EQ(first->end(), 0);

  // A later request attaches to the same pool: same server session, no
  // new greeting, still logged in.
  LinkRequest later(kHost, kPort, std::to_string(pool));
  EXPECT_EQ(later.started(), "attached:" + std::to_string(pool));
  EXPECT_EQ(later.send("userlevel"), "ok");
  EXPECT_EQ(later.readUntil(kPrompt), "got:VQ> 135 User: admin\nLevel: admin\n" + kPrompt);
  endPool(later, pool);
  EXPECT_EQ(later.readUntil("never"), "eof:");
  EXPECT_EQ(later.send("nop"), "error:Exception::VQCommander::Error: Error: Cannot send bytes to "
                               "server connection: syswrite failed: Broken pipe\n");
  EXPECT_EQ(later.end(), 0);

  EXPECT_EQ(servers.transcript(kHost, kPort),
            "set auth_mode password\nset verbose_mode 1\nset shell_mode shell\nlogin\nadmin\nsecret\n"
            "userlevel\nexit\n");
}

TEST_F(ConnectionPoolTest, TheSshClientGetsTheFixedArgumentsAndTheLibraryPath) {
  const std::string lib = tree.path("lib");
  const char* saved = std::getenv("LD_LIBRARY_PATH");
  const std::string savedValue = saved ? saved : "";
  struct Case {
    const char* given;  // nullptr: unset
    std::string expected;
  };
  const Case cases[] = {
      {nullptr, "LD_LIBRARY_PATH=:" + lib},
      {"/opt/other", "LD_LIBRARY_PATH=/opt/other:" + lib},
      {"/x", "LD_LIBRARY_PATH=/x:" + lib},
  };
  std::string alreadyThere = "/a:" + lib + ":/b";
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.push_back({alreadyThere.c_str(), "LD_LIBRARY_PATH=" + alreadyThere});
  for (const Case& c : all) {
    SCOPED_TRACE(c.given ? c.given : "(unset)");
    if (c.given)
      setenv("LD_LIBRARY_PATH", c.given, 1);
    else
      unsetenv("LD_LIBRARY_PATH");
    pid_t pool = -1;
    auto request = login(pool);
    endPool(*request, pool);
    request->end();
    std::vector<std::string> expected = {
        servers.program(), "-vqadminmode", "-l", "vq", kHost, "-p", kPort, "-x", "-4", "-i",
        tree.path("share/keys/id"), "-o", "KbdInteractiveAuthentication no", "-o",
        "PubkeyAuthentication yes", "-o", "RSAAuthentication yes", "-o", "RhostsAuthentication no",
        "-o", "PasswordAuthentication no", "-o", "RhostsRSAAuthentication no", "-o",
        "StrictHostKeyChecking no", c.expected};
    EXPECT_EQ(servers.launch(kHost, kPort), expected);
  }
  if (saved)
    setenv("LD_LIBRARY_PATH", savedValue.c_str(), 1);
  else
    unsetenv("LD_LIBRARY_PATH");
}

TEST_F(ConnectionPoolTest, ThePoolEndsAndRemovesItsPipesWhenTheServerEndsBetweenClients) {
  pid_t pool = -1;
  auto request = login(pool);
  ASSERT_GT(pool, 0);
  pid_t ssh = sshClientOf(pool);
  ASSERT_GT(ssh, 0);
  EXPECT_EQ(request->end(), 0);
  kill(ssh, SIGTERM);  // the server side goes away while no client is attached
  EXPECT_TRUE(waitForPoolEnd(pool));
  EXPECT_FALSE(poolPipesExist(pool));
}

TEST_F(ConnectionPoolTest, StraySignalsAreHarmlessAndTerminationRemovesThePipes) {
  pid_t pool = -1;
  auto request = login(pool);
  ASSERT_GT(pool, 0);
  for (int sig : {SIGHUP, SIGINT, SIGPIPE, SIGCHLD}) kill(pool, sig);
  EXPECT_EQ(request->send("nop"), "ok");
  EXPECT_EQ(request->readUntil(kPrompt), "got:" + kPrompt);
  kill(pool, SIGTERM);
  EXPECT_TRUE(waitForPoolEnd(pool));
  EXPECT_FALSE(poolPipesExist(pool));
  EXPECT_EQ(request->readUntil("never"), "eof:");
  request->end();
}

TEST_F(ConnectionPoolTest, AttachingElsewhereReleasesTheFirstPool) {
  pid_t first = -1, second = -1;
  auto a = login(first);
  auto b = login(second);
  // b leaves the second pool for the first one once a has gone.
  EXPECT_EQ(a->end(), 0);
  EXPECT_EQ(b->attach(std::to_string(first)), "attached:" + std::to_string(first));
  // The second pool is free again for a new request.
  LinkRequest c(kHost, kPort, std::to_string(second));
  EXPECT_EQ(c.started(), "attached:" + std::to_string(second));
  endPool(*b, first);
  endPool(c, second);
  b->end();
  c.end();
}

TEST_F(ConnectionPoolTest, OnlyLinesWithThePoolsCookieReachTheServer) {
  LinkTimings::setReplyDeadlineForTests(std::chrono::milliseconds(1500));
  pid_t pool = -1;
  auto request = login(pool);
  const std::string cookie = kTestCookie;

  // A line framed with another cookie is dropped: no reply comes.
  request->setCookie("X-other-cookie-21-chr");
  EXPECT_EQ(request->send("nop"), "ok");
  EXPECT_EQ(request->readUntil(kPrompt),
            "error:Exception::VQCommander::Error: Error: Server connection pool: no reply from the "
            "server connection within 1500 milliseconds\n");
  // Without a usable cookie nothing is written at all.
  request->setCookie("short");
  EXPECT_EQ(request->send("nop"), "error:Exception::VQCommander::Error: Error: Cannot send bytes to "
                                  "server connection: no process cookie for the working server\n");
  request->setCookie(cookie);

  // One chunk with two framed lines: both reach the server, without cookies.
  EXPECT_EQ(request->send("nop\n" + cookie + "userlevel"), "ok");
  EXPECT_EQ(request->readUntil(kPrompt + "VQ> 500 ERROR: not logged in\n" + kPrompt),
            "got:" + kPrompt + "VQ> 500 ERROR: not logged in\n" + kPrompt);
  // A second line without the cookie in the same chunk is dropped.
  EXPECT_EQ(request->send("nop\nexit"), "ok");
  EXPECT_EQ(request->readUntil(kPrompt), "got:" + kPrompt);
  // An empty text is the cookie and a line feed.
  EXPECT_EQ(request->send(""), "ok");
  EXPECT_EQ(request->readUntil(kPrompt), "got:" + kPrompt);

  endPool(*request, pool);
  request->end();
  EXPECT_EQ(servers.transcript(kHost, kPort), "nop\nuserlevel\nnop\n\nexit\n");
}

TEST_F(ConnectionPoolTest, ALineLongerThanOnePipeWriteIsRefusedBeforeAnythingIsWritten) {
  pid_t pool = -1;
  auto request = login(pool);
  const std::size_t cookie = std::string(kTestCookie).size();
  const std::string longest(4096 - cookie - 1, 'a');
  EXPECT_EQ(request->send(longest), "ok");
  EXPECT_EQ(request->readUntil(kPrompt), "got:VQ> 500 ERROR: unknown command '" + longest + "'\n" + kPrompt);
  EXPECT_EQ(request->send(longest + "b"),
            "error:Exception::VQCommander::Error: Error: Cannot send bytes to server connection: "
            "the line is 4097 bytes long, more than 4096\n");
  EXPECT_EQ(request->send("nop"), "ok");
  EXPECT_EQ(request->readUntil(kPrompt), "got:" + kPrompt);
  endPool(*request, pool);
  request->end();
  EXPECT_EQ(servers.transcript(kHost, kPort), longest + "\nnop\nexit\n");
}

}  // namespace
