// A server connection never stays broken: requests that are killed in the
// middle of an exchange, servers that stay silent or ask one password more
// or fewer than the console expects. Each case runs through a real pool
// against the stand-in server and ends with a next request that works (on
// the same connection, or after a new server login where the connection
// ended), with no pool or pipe left behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "link/LinkTimings.h"
#include "tests/support/CgiRunner.h"
#include "tests/support/CommanderRequest.h"
#include "tests/support/LeftoverCheck.h"
#include "tests/support/LinkRequest.h"
#include "tests/support/StandinServers.h"

namespace {

using namespace testsupport;
using nlohmann::json;
using Arguments = CommanderRequest::Arguments;

const char* const kPort = "22";
const std::string kPassword = "s3cret-Pw";
const std::string kPrompt = "VQ> 105 ";
const std::string kLevel = "User: admin\nLevel: admin\n";

std::string idOf(const std::string& made) { return made.rfind("made:", 0) == 0 ? made.substr(5) : ""; }

class ConnectionHealing : public ::testing::Test {
 protected:
  void SetUp() override { configureLink(servers.program(), tree.path("share/keys/id"), tree.path("lib")); }

  std::string logFile() const { return tree.path("console.log"); }
  std::string transcript(const std::string& host) const {
    return tree.exists("var/vq-standin/" + host + "_" + kPort + "/transcript") ? servers.transcript(host, kPort) : "";
  }
  // Waits until the server has received text (a line of the request).
  bool serverReceived(const std::string& host, const std::string& text) const {
    for (int i = 0; i < 2000; ++i) {
      if (transcript(host).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // A server login: the pool's id.
  std::string logIn(const std::string& host) {
    CommanderRequest login(host, kPort, "0", logFile());
    const std::string id = idOf(login.started());
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(login.login("admin", kPassword), (json{{"reachable", 1}, {"loggedIn", 1}}));
    EXPECT_EQ(login.end(), 0);
    return id;
  }

  // A request on the connection id that reads its own answer and says bye.
  void nextRequestWorks(const std::string& host, const std::string& id) {
    CommanderRequest next(host, kPort, id, logFile(), "showServer");
    ASSERT_EQ(next.started(), "made:" + id);
    EXPECT_EQ(next.exec("userlevel"), (json{{"status", 1}}));
    EXPECT_EQ(next.getResult(), (json{{"result", kLevel}}));
    EXPECT_EQ(next.exec("nop"), (json{{"status", 1}}));
    EXPECT_EQ(next.exec("bye"), (json{{"status", 1}}));
    EXPECT_TRUE(waitForPoolEnd(poolPid(id)));
    EXPECT_EQ(next.end(), 0);
  }

  TestTree tree;
  StandinServers servers{tree};
};

TEST_F(ConnectionHealing, AnswersReachOnlyTheirRequestAndABrokenExchangeEndsTheConnection) {
  // Pools made from here on give up on an orphaned exchange after this.
  LinkTimings::setReplyDeadlineForTests(std::chrono::milliseconds(1500));
  const std::string passwd = "passwd --username=\"admin\"";
  const std::string adduser = "adduser --username=\"kim\" --system=\"0\"";
  const Arguments changeAdminPassword = {{"userchangepasswordcommand", passwd}, {"newpassword", "new-Pw"}};
  const Arguments addKim = {{"useraddcommand", adduser}, {"password", "kim-Pw"}};
  struct Case {
    const char* what;
    std::string faults;
    const char* prompts;       // the server's number of new-password prompts
    std::string command;
    Arguments arguments;
    std::string killAfter;     // the request is killed once the server received this ("": never)
    std::string outcome;       // of the command, when it is not killed
    bool meanwhile;            // another request comes while the pool waits
    bool connectionEnds;
    std::string lastReceived;  // what the server received last, when the connection ends
  };
  const Case cases[] = {
      {"killed while the server is slow", "slow userlevel 700\n", "2", "userlevel", {}, "userlevel\n", "", false,
       false, ""},
      {"killed in the middle of a multi-line reply", "stall userlevel 700\n", "2", "userlevel", {}, "userlevel\n", "",
       false, false, ""},
      {"killed in the password dialogue of passwd", "slow passwd 700\n", "2", "changeadminpassword",
       changeAdminPassword, passwd + "\nnew-Pw\n", "", false, true, passwd + "\nnew-Pw\n"},
      {"killed in the password dialogue of adduser", "slow adduser 700\n", "2", "adduser", addKim,
       adduser + "\nkim-Pw\n", "", false, true, adduser + "\nkim-Pw\n"},
      {"a server that asks one password more", "", "3", "adduser", addKim, "",
       "ConnectionLost:Exception::VQCommander::Error: Error: Connection with remote VQ Server lost", false, true,
       adduser + "\nkim-Pw\nkim-Pw\n"},
      {"a server that asks one password fewer", "", "1", "adduser", addKim, "", R"({"status":1})", false, false, ""},
      {"killed while the server is silent", "silent userlevel\n", "2", "userlevel", {}, "userlevel\n", "", true, true,
       "userlevel\n"},
      // A server that echoes nothing and ends no question's line: the next
      // question (or the answer) follows on the line of the one answered,
      // and the pool must still forward the next password, the request
      // still read the next question.
      {"a server that leaves its questions' lines open", "openprompts adduser\n", "2", "adduser", addKim, "",
       R"({"status":1})", false, false, ""},
      {"a server that asks one password more and leaves its questions' lines open", "openprompts adduser\n", "3",
       "adduser", addKim, "", "ConnectionLost:Exception::VQCommander::Error: Error: Connection with remote VQ Server lost",
       false, true, adduser + "\nkim-Pw\nkim-Pw\n"},
      {"a server that asks one password fewer and leaves its questions' lines open", "openprompts adduser\n", "1",
       "adduser", addKim, "", R"({"status":1})", false, false, ""},
      {"killed in the password dialogue of a server that leaves its questions' lines open",
       "slow passwd 700\nopenprompts passwd\n", "2", "changeadminpassword", changeAdminPassword,
       passwd + "\nnew-Pw\n", "", false, true, passwd + "\nnew-Pw\n"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string host = "heal" + std::to_string(++number) + ".example";
    servers.addServer(host, kPort, {"admin:" + kPassword + ":admin"});
    tree.writeFile("var/vq-standin/" + host + "_" + kPort + "/password-prompts", std::string(c.prompts) + "\n");
    const std::string id = logIn(host);
    const pid_t pool = poolPid(id);
    ASSERT_GT(pool, 0);
    servers.setFaults(host, kPort, c.faults);

    CommanderRequest disturbed(host, kPort, id, logFile(), "userList");
    ASSERT_EQ(disturbed.started(), "made:" + id);
    if (c.killAfter.empty()) {
      const json outcome = disturbed.exec(c.command, c.arguments);
      EXPECT_EQ(outcome.dump().find(c.outcome) != std::string::npos ||
                    outcome.value("exception", "").rfind(c.outcome, 0) == 0,
                true)
          << outcome;
      EXPECT_EQ(disturbed.end(), 0);
    } else {
      disturbed.startExec(c.command, c.arguments);
      ASSERT_TRUE(serverReceived(host, c.killAfter));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      disturbed.kill();
    }

    if (c.meanwhile) {
      // Held behind the unanswered exchange until its deadline, then told
      // the connection is lost.
      CommanderRequest meanwhile(host, kPort, id, logFile(), "showServer");
      ASSERT_EQ(meanwhile.started(), "made:" + id);
      EXPECT_EQ(meanwhile.exec("nop").value("exception", "").rfind("ConnectionLost:", 0), 0u);
      EXPECT_EQ(meanwhile.end(), 0);
    }
    servers.setFaults(host, kPort, "");
    if (!c.connectionEnds) {
      nextRequestWorks(host, id);
      continue;
    }
    // The connection ended: later requests find it gone at once, and nothing
    // but the dialogue's own lines reached the server.
    EXPECT_TRUE(waitForPoolEnd(pool));
    EXPECT_FALSE(poolFilesExist(pool));
    EXPECT_TRUE(transcript(host).ends_with(c.lastReceived)) << transcript(host);
    CommanderRequest later(host, kPort, id, logFile(), "showServer");
    EXPECT_EQ(later.started().rfind("ConnectionBad:", 0), 0u);
    EXPECT_EQ(later.end(), 0);
    nextRequestWorks(host, logIn(host));
  }
}

// What a server may send besides its answers does not disturb the
// connection: bytes of a terminal before a reply, output between commands
// that answers nothing (the pool drops it), a reply line of 16 MB.
TEST_F(ConnectionHealing, AServersQuirksLeaveEveryCommandItsOwnAnswer) {
  const std::string huge(16 << 20, 'H');
  struct Case {
    const char* faults;
    std::string level;  // the result of userlevel
  };
  const Case cases[] = {
      {"garbage *\n", kLevel},
      {"unsolicited *\n", kLevel},
      {"huge userlevel 16777216\n", kLevel + huge + "\n"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    const std::string host = "quirks" + std::to_string(++number) + ".example";
    servers.addServer(host, kPort, {"admin:" + kPassword + ":admin"});
    servers.setFaults(host, kPort, c.faults);
    const std::string id = logIn(host);
    for (int round = 0; round < 2; ++round) {
      CommanderRequest request(host, kPort, id, logFile(), "showServer");
      ASSERT_EQ(request.started(), "made:" + id);
      EXPECT_EQ(request.exec("nop"), (json{{"status", 1}}));
      EXPECT_EQ(request.exec("userlevel"), (json{{"status", 1}}));
      const json result = request.getResult();
      EXPECT_TRUE(result.value("result", "") == c.level) << result.value("result", "").size();
      EXPECT_EQ(request.end(), 0);
    }
    servers.setFaults(host, kPort, "");
    nextRequestWorks(host, id);
  }
}

// The races of a connection changing hands: what the pool still sends for
// a request that has gone, a pool that learns late that its client left,
// a pool stopped while one client leaves and the next one comes. The next
// request reads its own answer only, and a client that leaves while the
// server asks it a question ends the connection at once.
TEST_F(ConnectionHealing, NoRequestEverReadsAnotherRequestsAnswer) {
  const std::string host = "races.example";
  servers.addServer(host, kPort, {"admin:" + kPassword + ":admin"});
  const std::string id = logIn(host);
  const pid_t pool = poolPid(id);
  ASSERT_GT(pool, 0);

  struct Case {
    const char* what;
    std::string faults;
    bool stopPool;  // the pool is stopped from the first line to the next attach
    bool read;      // the first request reads part of its answer
  };
  const Case cases[] = {
      {"an answer written after its request left", "slow userlevel 300\n", false, false},
      {"an answer in the pipe that its request never read", "", false, false},
      {"an answer its request read only in part", "stall userlevel 300\n", false, true},
      {"a pool stopped while one request leaves and the next comes", "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    servers.setFaults(host, kPort, c.faults);
    auto first = std::make_unique<LinkRequest>(host, kPort, id);
    ASSERT_EQ(first->started(), "attached:" + id);
    if (c.stopPool) kill(pool, SIGSTOP);
    EXPECT_EQ(first->send("userlevel"), "ok");
    if (c.read) {
      EXPECT_EQ(first->readUntil("User: "), "got:VQ> 135 User: ");
    }
    first->kill();
    auto next = std::make_unique<LinkRequest>(host, kPort, id);
    if (c.stopPool) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      kill(pool, SIGCONT);
    }
    ASSERT_EQ(next->started(), "attached:" + id);
    servers.setFaults(host, kPort, "");
    EXPECT_EQ(next->send("nop"), "ok");
    EXPECT_EQ(next->readUntil(kPrompt), "got:" + kPrompt);
    EXPECT_EQ(next->send("userlevel"), "ok");
    EXPECT_EQ(next->readUntil(kPrompt), "got:VQ> 135 " + kLevel + kPrompt);
    next->end();
  }

  // Left at a question (the login's user name): nothing could safely be
  // sent there, so the pool ends the connection at once.
  LinkRequest asked(host, kPort, id);
  ASSERT_EQ(asked.started(), "attached:" + id);
  EXPECT_EQ(asked.send("login"), "ok");
  EXPECT_EQ(asked.readUntil("\n"), "got:VQ> 101 Username:\n");
  asked.kill();
  EXPECT_TRUE(waitForPoolEnd(pool));
  EXPECT_FALSE(poolFilesExist(pool));
  EXPECT_TRUE(transcript(host).ends_with("login\n")) << transcript(host);
  LinkRequest late(host, kPort, id);
  EXPECT_EQ(late.started().rfind("error:", 0), 0u);
  late.end();
}

}  // namespace
