// The connection pool against the stand-in server: a request forks it,
// later requests attach to it, and it ends with its ssh client.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "link/ConnectionPool.h"
#include "link/LinkTimings.h"
#include "link/MarkerSkip.h"
#include "tests/support/CgiRunner.h"
#include "tests/support/LeftoverCheck.h"
#include "tests/support/LinkRequest.h"
#include "tests/support/StandinServers.h"

namespace {

using namespace testsupport;

const char* const kHost = "srv.example";
const char* const kPort = "2222";
const std::string kPrompt = "VQ> 105 ";
const std::string kSetUp = "set auth_mode password\nset verbose_mode 1\nset shell_mode shell\n";

// The pool's ssh client (its only child), or -1.
pid_t sshClientOf(pid_t pool) {
  std::ifstream children("/proc/" + std::to_string(pool) + "/task/" + std::to_string(pool) + "/children");
  pid_t child = -1;
  children >> child;
  return child;
}

// A pool started by a server-login request.
struct Started {
  std::unique_ptr<LinkRequest> request;
  std::string id;
  pid_t pool = -1;
};

class ConnectionPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    servers.addServer(kHost, kPort, {"admin:secret:admin", "jo:pw:user"});
    configureLink(servers.program(), tree.path("share/keys/id"), tree.path("lib"));
  }

  // A server-login request that has forked its pool and read the greeting.
  Started login() {
    Started s;
    s.request = std::make_unique<LinkRequest>(kHost, kPort, "0");
    std::string started = s.request->started();
    EXPECT_EQ(started.rfind("attached:", 0), 0u) << started;
    s.id = started.substr(std::min<std::size_t>(started.size(), 9));
    s.pool = poolPid(started);
    EXPECT_EQ(s.request->readUntil(kPrompt), "got:HELLO VQSERVER - Version 3.5.0-4\n" + kPrompt);
    return s;
  }

  // Ends the pool through its server ("exit") from a request attached to it.
  void endPool(LinkRequest& request, pid_t pool) {
    EXPECT_EQ(request.send("exit"), "ok");
    EXPECT_EQ(request.readUntil("\n"), "got:VQ> 999 Bye\n");
    EXPECT_TRUE(waitForPoolEnd(pool));
    EXPECT_FALSE(poolFilesExist(pool));
  }

  TestTree tree;
  StandinServers servers{tree};
};

TEST_F(ConnectionPoolTest, LoginRequestForksThePoolLaterRequestsReuseItAndABusyOneIsRefused) {
  Started first = login();
  ASSERT_GT(first.pool, 0);
  // The id names the pool by its pid and its token together.
  EXPECT_EQ(first.id.size(), std::to_string(first.pool).size() + 1 + 32) << first.id;
  for (const char* set : {"set auth_mode password", "set verbose_mode 1", "set shell_mode shell"}) {
    EXPECT_EQ(first.request->send(set), "ok");
    EXPECT_EQ(first.request->readUntil(kPrompt), "got:" + kPrompt);
  }
  EXPECT_EQ(first.request->send("login"), "ok");
  EXPECT_EQ(first.request->readUntil("\n"), "got:VQ> 101 Username:\n");
  EXPECT_EQ(first.request->send("admin"), "ok");
  EXPECT_EQ(first.request->readUntil("\n"), "got:VQ> 102 Password:\n");
  EXPECT_EQ(first.request->send("secret"), "ok");
  EXPECT_EQ(first.request->readUntil(kPrompt), "got:VQ> 103 Login successful\n" + kPrompt);

  // While the first request holds the locks, another one waits out the
  // attach limit and is told the connection is busy.
  LinkRequest third(kHost, kPort, first.id);
  EXPECT_EQ(third.started(std::chrono::seconds(40)),
            "busy:Error 5000: connection not available, Connection is used by another process \n");
  EXPECT_EQ(third.end(), 0);
  EXPECT_EQ(first.request->end(), 0);

  // A later request attaches to the same pool: same server session, no
  // new greeting, still logged in.
  LinkRequest later(kHost, kPort, first.id);
  EXPECT_EQ(later.started(), "attached:" + first.id);
  EXPECT_EQ(later.send("userlevel"), "ok");
  EXPECT_EQ(later.readUntil(kPrompt), "got:VQ> 135 User: admin\nLevel: admin\n" + kPrompt);
  endPool(later, first.pool);
  EXPECT_EQ(later.readUntil("never"), "eof:");
  EXPECT_EQ(later.send("nop"), "error:Exception::VQCommander::Error: Error: Cannot send bytes to "
                               "server connection: syswrite failed: Broken pipe\n");
  EXPECT_EQ(later.end(), 0);

  EXPECT_EQ(servers.transcript(kHost, kPort), kSetUp + "login\nadmin\nsecret\nuserlevel\nexit\n");
}

// The ssh client gets the fixed arguments and exactly PATH, HOME and LANG
// of the request's environment, with the library folder in LD_LIBRARY_PATH
// (matched as a whole element, never making an empty one); nothing else
// of the request (its CGI variables) reaches it.
TEST_F(ConnectionPoolTest, TheSshClientGetsTheFixedArgumentsAndACleanEnvironment) {
  const std::string lib = tree.path("lib");
  const std::vector<std::string> names = {"LD_LIBRARY_PATH", "HOME", "LANG", "QUERY_STRING", "PATH"};
  std::vector<std::optional<std::string>> saved;
  for (const std::string& name : names) {
    const char* value = std::getenv(name.c_str());
    saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
  }
  setenv("QUERY_STRING", "vqserver_pass=secret", 1);
  setenv("PATH", "/usr/bin:/bin", 1);
  struct Case {
    std::optional<std::string> library, home;  // nothing: unset
    std::vector<std::string> environment;
  };
  const std::string longer = lib + "64";
  const Case cases[] = {
      {std::nullopt, std::nullopt, {"LD_LIBRARY_PATH=" + lib, "PATH=/usr/bin:/bin"}},
      {"", "/home/x", {"HOME=/home/x", "LD_LIBRARY_PATH=" + lib, "PATH=/usr/bin:/bin"}},
      {"/opt/other", std::nullopt, {"LD_LIBRARY_PATH=/opt/other:" + lib, "PATH=/usr/bin:/bin"}},
      {longer, std::nullopt, {"LD_LIBRARY_PATH=" + longer + ":" + lib, "PATH=/usr/bin:/bin"}},
      {"/a:" + lib + ":/b", std::nullopt, {"LD_LIBRARY_PATH=/a:" + lib + ":/b", "PATH=/usr/bin:/bin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library.value_or("(unset)"));
    for (const auto& [name, value] : {std::pair{"LD_LIBRARY_PATH", c.library}, std::pair{"HOME", c.home}}) {
      if (value)
        setenv(name, value->c_str(), 1);
      else
        unsetenv(name);
    }
    unsetenv("LANG");
    Started s = login();
    // The pool keeps no trace of the request's variables either.
    std::ifstream environ("/proc/" + std::to_string(s.pool) + "/environ");
    const std::string poolEnvironment((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
    EXPECT_EQ(poolEnvironment.find("vqserver_pass"), std::string::npos);
    endPool(*s.request, s.pool);
    s.request->end();
    std::vector<std::string> expected = {
        servers.program(), "-vqadminmode", "-l", "vq", kHost, "-p", kPort, "-x", "-4", "-i",
        tree.path("share/keys/id"), "-o", "KbdInteractiveAuthentication no", "-o",
        "PubkeyAuthentication yes", "-o", "RSAAuthentication yes", "-o", "RhostsAuthentication no",
        "-o", "PasswordAuthentication no", "-o", "RhostsRSAAuthentication no", "-o",
        "StrictHostKeyChecking no"};
    expected.insert(expected.end(), c.environment.begin(), c.environment.end());
    EXPECT_EQ(servers.launch(kHost, kPort), expected);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (saved[i])
      setenv(names[i].c_str(), saved[i]->c_str(), 1);
    else
      unsetenv(names[i].c_str());
  }
}

TEST(LibraryPathTest, TheLibraryFolderIsOneWholeElement) {
  struct Case {
    const char* current;
    const char* library;
    const char* result;
  };
  const Case cases[] = {
      {"", "/usr/VQ/lib", "/usr/VQ/lib"},
      {"/usr/VQ/lib", "/usr/VQ/lib", "/usr/VQ/lib"},
      {"/usr/VQ/lib64", "/usr/VQ/lib", "/usr/VQ/lib64:/usr/VQ/lib"},
      {"/x:/usr/VQ/lib", "/usr/VQ/lib", "/x:/usr/VQ/lib"},
      {"/usr/VQ/lib:/x", "/usr/VQ/lib", "/usr/VQ/lib:/x"},
      {"/x", "/usr/V.*", "/x:/usr/V.*"},
      {"/x", "", "/x"},
      {"", "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ConnectionPool::libraryPathFor(c.current, c.library), c.result) << c.current << " + " << c.library;
}

// What an earlier request left on a pipe is skipped up to the pool's
// marker, wherever the reads cut the stream.
TEST(MarkerSkipTest, WhatFollowsTheMarkerPassesHoweverTheReadsCutIt) {
  const std::string marker = "#attached 0123\n";
  const std::string stream = "VQ> 135 stale #attached 9999\n#attac" + marker + "VQ> 105 #attached 0123\n";
  for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
    MarkerSkip skip(marker);
    std::string passed;
    for (std::size_t at = 0; at < stream.size(); at += piece) passed += skip.pass(stream.substr(at, piece));
    EXPECT_EQ(passed, "VQ> 105 #attached 0123\n") << "pieces of " << piece;
    EXPECT_TRUE(skip.passing());
  }
  MarkerSkip none;
  EXPECT_EQ(none.pass("anything"), "anything");
}

TEST_F(ConnectionPoolTest, ThePoolEndsAndRemovesItsFilesWhenTheServerEndsBetweenClients) {
  Started s = login();
  ASSERT_GT(s.pool, 0);
  pid_t ssh = sshClientOf(s.pool);
  ASSERT_GT(ssh, 0);
  EXPECT_EQ(s.request->end(), 0);
  kill(ssh, SIGTERM);  // the server side goes away while no client is attached
  EXPECT_TRUE(waitForPoolEnd(s.pool));
  EXPECT_FALSE(poolFilesExist(s.pool));
}

TEST_F(ConnectionPoolTest, StraySignalsAreHarmlessAndTerminationRemovesTheFiles) {
  Started s = login();
  ASSERT_GT(s.pool, 0);
  for (int sig : {SIGHUP, SIGINT, SIGPIPE, SIGCHLD}) kill(s.pool, sig);
  EXPECT_EQ(s.request->send("nop"), "ok");
  EXPECT_EQ(s.request->readUntil(kPrompt), "got:" + kPrompt);
  kill(s.pool, SIGTERM);
  EXPECT_TRUE(waitForPoolEnd(s.pool));
  EXPECT_FALSE(poolFilesExist(s.pool));
  EXPECT_EQ(s.request->readUntil("never"), "eof:");
  s.request->end();
}

TEST_F(ConnectionPoolTest, AttachingElsewhereReleasesTheFirstPool) {
  Started a = login();
  Started b = login();
  // b leaves the second pool for the first one once a has gone.
  EXPECT_EQ(a.request->end(), 0);
  EXPECT_EQ(b.request->attach(a.id), "attached:" + a.id);
  // The second pool is free again for a new request.
  LinkRequest c(kHost, kPort, b.id);
  EXPECT_EQ(c.started(), "attached:" + b.id);
  endPool(*b.request, a.pool);
  endPool(c, b.pool);
  b.request->end();
  c.end();
}

TEST_F(ConnectionPoolTest, OnlyLinesWithThePoolsCookieReachTheServer) {
  Started s = login();
  LinkRequest& request = *s.request;
  const std::string cookie = kTestCookie;

  // A line framed with another cookie gets the pool's refusal at once, and
  // the connection stays in step.
  request.setCookie("X-other-cookie-21-chr");
  EXPECT_EQ(request.send("nop"), "ok");
  EXPECT_EQ(request.readUntil(kPrompt),
            "got:VQ> 5000 ERROR: the line was refused by the connection pool: it does not carry the process "
            "cookie of this connection\n" + kPrompt);
  // Without a usable cookie nothing is written at all.
  request.setCookie("short");
  EXPECT_EQ(request.send("nop"), "error:Exception::VQCommander::Error: Error: Cannot send bytes to "
                                 "server connection: no process cookie for the working server\n");
  request.setCookie(cookie);
  // A text with a line break is refused before anything is written.
  EXPECT_EQ(request.send("nop\n" + cookie + "userlevel"),
            "error:Exception::VQCommander::Error: Error: Cannot send bytes to server connection: the text "
            "holds a line break\n");

  // Two framed lines in one write: the second waits for the answer to the
  // first, then reaches the server; a line without the cookie is refused.
  EXPECT_EQ(request.raw(cookie + "nop\n" + cookie + "userlevel\n"), "ok");
  EXPECT_EQ(request.readUntil(kPrompt + "VQ> 500 ERROR: not logged in\n" + kPrompt),
            "got:" + kPrompt + "VQ> 500 ERROR: not logged in\n" + kPrompt);
  EXPECT_EQ(request.raw(cookie + "nop\nexit\n"), "ok");
  EXPECT_EQ(request.readUntil(kPrompt + "VQ> 5000"), "got:" + kPrompt + "VQ> 5000");
  EXPECT_EQ(request.readUntil(kPrompt), "got: ERROR: the line was refused by the connection pool: it does not "
                                        "carry the process cookie of this connection\n" + kPrompt);
  // An empty text is the cookie and a line feed.
  EXPECT_EQ(request.send(""), "ok");
  EXPECT_EQ(request.readUntil(kPrompt), "got:" + kPrompt);

  endPool(request, s.pool);
  request.end();
  EXPECT_EQ(servers.transcript(kHost, kPort), "nop\nuserlevel\nnop\n\nexit\n");
}

TEST_F(ConnectionPoolTest, ALineLongerThanOnePipeWriteIsRefusedBeforeAnythingIsWritten) {
  Started s = login();
  LinkRequest& request = *s.request;
  const std::size_t cookie = std::string(kTestCookie).size();
  const std::string longest(4096 - cookie - 1, 'a');
  EXPECT_EQ(request.send(longest), "ok");
  EXPECT_EQ(request.readUntil(kPrompt), "got:VQ> 500 ERROR: unknown command '" + longest + "'\n" + kPrompt);
  EXPECT_EQ(request.send(longest + "b"),
            "error:Exception::VQCommander::Error: Error: Cannot send bytes to server connection: "
            "the line is 4097 bytes long, more than 4096\n");
  EXPECT_EQ(request.send("nop"), "ok");
  EXPECT_EQ(request.readUntil(kPrompt), "got:" + kPrompt);
  endPool(request, s.pool);
  request.end();
  EXPECT_EQ(servers.transcript(kHost, kPort), longest + "\nnop\nexit\n");
}

// A pool that no client uses for the idle limit ends the connection: it
// says bye to a server that waits for a command, and leaves nothing.
TEST_F(ConnectionPoolTest, APoolNobodyUsesEnds) {
  LinkTimings::setIdleLimitForTests(std::chrono::milliseconds(300));
  Started s = login();
  ASSERT_GT(s.pool, 0);
  const pid_t ssh = sshClientOf(s.pool);
  EXPECT_EQ(s.request->end(), 0);
  EXPECT_TRUE(waitForPoolEnd(s.pool));
  EXPECT_TRUE(waitForPoolEnd(ssh));
  EXPECT_FALSE(poolFilesExist(s.pool));
  EXPECT_EQ(servers.transcript(kHost, kPort), "bye\n");
  LinkRequest late(kHost, kPort, s.id);
  EXPECT_EQ(late.started(), "error:Exception::VQCommander::Error: Error: Cannot reuse connection '" + s.id +
                                "': '/tmp/ruduz_" + std::to_string(s.pool) +
                                ".in' does not exist or is not a pipe: No such file or directory\n");
  late.end();
}

}  // namespace
