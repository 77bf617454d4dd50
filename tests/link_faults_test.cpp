// The connection pool's failures: foreign or stale pipes, dead pools,
// servers that fail, and a pool nobody comes to.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "link/ConnectionPool.h"
#include "link/Exception/VQCommanderExceptions.h"
#include "link/LinkTimings.h"
#include "link/PoolPipes.h"
#include "link/PoolToken.h"
#include "link/RequestHooks.h"
#include "link/VQCommander.h"
#include "startup/ConfigStore.h"
#include "tests/support/CgiRunner.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LeftoverCheck.h"
#include "tests/support/LinkRequest.h"
#include "tests/support/StandinServers.h"

namespace {

using namespace testsupport;

const char* const kHost = "srv.example";
const char* const kPort = "22";
const std::string kPrompt = "VQ> 105 ";
const std::string kError = "error:Exception::VQCommander::Error: Error: ";

std::string pipePath(pid_t pid, const char* suffix) {
  return "/tmp/ruduz_" + std::to_string(pid) + suffix;
}

void removePipes(pid_t pid) {
  for (const char* suffix : {".out", ".err", ".in"}) unlink(pipePath(pid, suffix).c_str());
}

ino_t inodeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The ssh client of a pool: its child process; -1 when it has none.
pid_t clientOf(pid_t pool) {
  pid_t found = -1;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = std::atoi(entry->d_name);
    pid_t parent = 0;
    if (pid > 0 && testsupport::processState(pid, &parent) != 0 && parent == pool) found = pid;
  }
  closedir(proc);
  return found;
}

// True when the ssh client of pool lives on (running or stopped, not a
// zombie): still the pool's child, or adopted by this test process.
bool clientLivesOn(pid_t client, pid_t pool) {
  pid_t parent = 0;
  const char state = testsupport::processState(client, &parent);
  return state != 0 && state != 'Z' && state != 'X' && (parent == pool || parent == getpid());
}

// A process that holds a token file as a pool does: for pid, or for its
// own pid when pid is 0 (and then removes it when told to end).
std::unique_ptr<ChildProcess> tokenHolder(pid_t pid, const std::string& token) {
  auto holder = std::make_unique<ChildProcess>([pid, token](const MessageChannel& channel) {
    const std::string name = std::to_string(pid ? pid : getpid());
    std::string why;
    UniqueFd held = PoolToken::take(name, token, why);
    channel.send(held.valid() ? "held" : "failed: " + why);
    channel.receive(std::chrono::seconds(60));
    if (!pid) unlink(PoolPipes::path(name, ".token").c_str());
    return 0;
  });
  EXPECT_EQ(holder->receive(), "held");
  return holder;
}

class PoolFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    servers.addServer(kHost, kPort, {"admin:secret:admin"});
    configureLink(servers.program(), tree.path("share/keys/id"), tree.path("lib"));
  }

  // The connection id of a request that has attached.
  std::string startedId(LinkRequest& request) {
    std::string started = request.started();
    EXPECT_EQ(started.rfind("attached:", 0), 0u) << started;
    return started.rfind("attached:", 0) == 0 ? started.substr(9) : "";
  }
  pid_t startedPool(LinkRequest& request) { return poolPid(startedId(request)); }

  PoolSettings settingsForStandin() const {
    PoolSettings settings;
    settings.cookie = kTestCookie;
    settings.argv = {servers.program()};
    settings.host = kHost;
    settings.port = kPort;
    return settings;
  }

  TestTree tree;
  StandinServers servers{tree};
};

// A new pool clears named pipes of this user that an ended pool of its
// pid left; it refuses to go on when anything else has a pipe's name, and
// leaves that alone.
TEST_F(PoolFaultTest, ANewPoolClearsStalePipesOfItsPidAndRefusesForeignFiles) {
  LinkTimings::setClientWaitForTests(std::chrono::milliseconds(300));
  struct Case {
    const char* suffix;
    bool regularFile;  // else a named pipe of this user
    int status;
  };
  const Case cases[] = {{".out", false, 0}, {".in", false, 0}, {".out", true, 1}, {".err", true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.suffix) + (c.regularFile ? " regular file" : " stale pipe"));
    PoolSettings settings = settingsForStandin();
    ChildProcess pool([&](const MessageChannel& channel) -> int {
      channel.receive(std::chrono::seconds(30));  // until the name is taken
      ConnectionPool::run(settings);
    });
    rememberPool(pool.pid());
    const std::string taken = pipePath(pool.pid(), c.suffix);
    if (c.regularFile)
      std::ofstream(taken) << "x";
    else
      ASSERT_EQ(mkfifo(taken.c_str(), 0700), 0);
    const ino_t takenInode = inodeOf(taken);
    pool.send("go");
    EXPECT_EQ(pool.wait(), c.status);
    EXPECT_EQ(inodeOf(taken), c.regularFile ? takenInode : 0) << "the name was handled wrongly";
    for (const char* suffix : {".out", ".err", ".in", ".token"}) {
      const std::string path = pipePath(pool.pid(), suffix);
      if (path != taken) {
        EXPECT_EQ(inodeOf(path), 0u) << path << " left behind";
      }
    }
    unlink(taken.c_str());
  }
}

// A new pool whose token file another process keeps locked does not wait
// for it for ever: it ends without making its pipes.
TEST_F(PoolFaultTest, ANewPoolEndsWhenItsTokenFileStaysLocked) {
  PoolSettings settings = settingsForStandin();
  ChildProcess pool([&](const MessageChannel& channel) -> int {
    channel.receive(std::chrono::seconds(30));  // until the file is held
    ConnectionPool::run(settings);
  });
  rememberPool(pool.pid());
  std::unique_ptr<ChildProcess> holder = tokenHolder(pool.pid(), PoolPipes::newToken());
  pool.send("go");
  EXPECT_EQ(pool.wait(), 1);
  for (const char* suffix : {".out", ".err", ".in"})
    EXPECT_EQ(inodeOf(pipePath(pool.pid(), suffix)), 0u) << suffix << " was made";
  holder->send("end");
  holder->wait();
  unlink(pipePath(pool.pid(), ".token").c_str());
}

TEST_F(PoolFaultTest, AnAttachTakesOnlyThisUsersPoolPipes) {
  // A live process that holds a token file for its pid, like a pool, and
  // whose pipes are made by hand.
  const std::string token = PoolPipes::newToken();
  std::unique_ptr<ChildProcess> holder = tokenHolder(0, token);
  const pid_t pid = holder->pid();
  rememberPool(pid);
  const std::string id = PoolPipes::idText(std::to_string(pid), token);
  struct Case {
    const char* name;
    std::function<void(const std::string& out, const std::string& err, const std::string& in)> make;
    std::string error;
  };
  auto fifo = [](const std::string& path, mode_t mode) {
    mkfifo(path.c_str(), mode);
    chmod(path.c_str(), mode);
  };
  const std::string outRefused = "Cannot open file '" + pipePath(pid, ".out") +
                                 "' for read: not a pipe of a connection pool of this user\n";
  const Case cases[] = {
      {"regular file",
       [&](auto& out, auto& err, auto& in) {
         std::ofstream(out) << "x";
         chmod(out.c_str(), 0700);
         fifo(err, 0700);
         fifo(in, 0700);
       },
       outRefused},
      {"pipe open to others",
       [&](auto& out, auto& err, auto& in) {
         fifo(out, 0666);
         fifo(err, 0700);
         fifo(in, 0700);
       },
       outRefused},
      {"pipe of another user",
       [&](auto& out, auto& err, auto& in) {
         fifo(out, 0700);
         EXPECT_EQ(chown(out.c_str(), 65534, 65534), 0);
         fifo(err, 0700);
         fifo(in, 0700);
       },
       geteuid() == 0 ? outRefused : ""},  // only root can give a pipe away
      {"link to a pipe",
       [&](auto& out, auto& err, auto& in) {
         std::string target = out + "-target";
         fifo(target, 0700);
         symlink(target.c_str(), out.c_str());
         fifo(err, 0700);
         fifo(in, 0700);
       },
       outRefused},
      {"foreign input pipe",
       [&](auto& out, auto& err, auto& in) {
         fifo(out, 0700);
         fifo(err, 0700);
         fifo(in, 0622);
       },
       "Cannot open file '" + pipePath(pid, ".in") +
           "' for write: not a pipe of a connection pool of this user\n"},
  };
  for (const Case& c : cases) {
    if (c.error.empty()) continue;
    SCOPED_TRACE(c.name);
    c.make(pipePath(pid, ".out"), pipePath(pid, ".err"), pipePath(pid, ".in"));
    LinkRequest request(kHost, kPort, id);
    EXPECT_EQ(request.started(std::chrono::seconds(5)), kError + c.error);
    request.end();
    removePipes(pid);
    unlink((pipePath(pid, ".out") + "-target").c_str());
  }
  holder->send("end");
  holder->wait();
}

// A pool identified by pid and token: one that was killed is recognised
// at once (its pipes and token file are removed), also when its pid went
// to another process or to another pool; an id of another form is none of
// this console's.
TEST_F(PoolFaultTest, ADeadPoolIsABadConnectionNotABusyOne) {
  LinkRequest first(kHost, kPort, "0");
  const std::string killedId = startedId(first);
  const pid_t killed = poolPid(killedId);
  ASSERT_GT(killed, 0);
  kill(killed, SIGKILL);
  EXPECT_TRUE(waitForPoolEnd(killed));
  first.end();
  EXPECT_TRUE(poolFilesExist(killed));
  // Another pool has that pid now (played by a process that holds a token
  // file for it): the remembered pool is gone, and nothing of the other
  // one is touched.
  {
    std::unique_ptr<ChildProcess> newcomer = tokenHolder(killed, PoolPipes::newToken());
    LinkRequest again(kHost, kPort, killedId);
    EXPECT_EQ(again.started(std::chrono::seconds(5)),
              kError + "Cannot reuse connection '" + killedId + "': another connection pool has the process id " +
                  std::to_string(killed) + "\n");
    again.end();
    EXPECT_TRUE(poolFilesExist(killed));
    newcomer->send("end");
    newcomer->wait();
  }
  // Nobody holds the token file: the pool has ended, whatever process has
  // its pid; what it left is removed.
  LinkRequest again(kHost, kPort, killedId);
  EXPECT_EQ(again.started(std::chrono::seconds(5)),
            kError + "Cannot reuse connection '" + killedId + "': connection pool process " +
                std::to_string(killed) + " has ended\n");
  again.end();
  EXPECT_FALSE(poolFilesExist(killed));

  // Ended normally: its files are gone.
  LinkRequest second(kHost, kPort, "0");
  const std::string endedId = startedId(second);
  const pid_t ended = poolPid(endedId);
  ASSERT_GT(ended, 0);
  EXPECT_EQ(second.send("exit"), "ok");
  EXPECT_EQ(second.readUntil("never"), "eof:HELLO VQSERVER - Version 3.5.0-4\n" + kPrompt + "VQ> 999 Bye\n");
  EXPECT_TRUE(waitForPoolEnd(ended));
  second.end();
  LinkRequest late(kHost, kPort, endedId);
  EXPECT_EQ(late.started(std::chrono::seconds(5)),
            kError + "Cannot reuse connection '" + endedId + "': '/tmp/ruduz_" + std::to_string(ended) +
                ".in' does not exist or is not a pipe: No such file or directory\n");
  late.end();

  for (const std::string& id : std::vector<std::string>{"../etc", std::to_string(ended), std::to_string(ended) + "-short"}) {
    LinkRequest nonsense(kHost, kPort, id);
    EXPECT_EQ(nonsense.started(std::chrono::seconds(5)),
              kError + "Cannot reuse connection '" + id + "': not a connection id of this console\n");
    nonsense.end();
  }
}

// A reply deadline is a failure of its own; the request then lets go of
// the connection, which the pool ends at once (the answer it waited for
// can no longer be told from a later one).
TEST_F(PoolFaultTest, AServerThatNeverAnswersEndsTheReadAtTheDeadline) {
  LinkTimings::setReplyDeadlineForTests(std::chrono::milliseconds(1200));
  servers.setFaults(kHost, kPort, "silent nop\n");
  LinkRequest request(kHost, kPort, "0");
  const pid_t pool = startedPool(request);
  EXPECT_EQ(request.readUntil(kPrompt), "got:HELLO VQSERVER - Version 3.5.0-4\n" + kPrompt);
  EXPECT_EQ(request.send("nop"), "ok");
  EXPECT_EQ(request.readUntil(kPrompt),
            kError + "no reply from the server within 1200 milliseconds\n");
  EXPECT_EQ(request.send("nop"), kError + "Cannot send bytes to server connection: this request has given the "
                                          "connection up\n");
  EXPECT_TRUE(waitForPoolEnd(pool));
  EXPECT_FALSE(poolFilesExist(pool));
  request.end();
}

// However a pool ends, its ssh client ends with it and is reaped first:
// also a client that is stopped (a SIGTERM alone would stay pending, and
// the client, its ssh session and the process on the server would live
// on), at the reply deadline, at the idle end and when the pool is sent
// SIGTERM.
TEST_F(PoolFaultTest, HoweverAPoolEndsItsSshClientEndsWithIt) {
  LinkTimings::setReplyDeadlineForTests(std::chrono::milliseconds(1200));
  enum class End { ReplyDeadline, IdleLimit, Terminate };
  struct Case {
    const char* what;
    End end;
    bool stopClient;
  };
  const Case cases[] = {
      {"a stopped client at the reply deadline", End::ReplyDeadline, true},
      {"a stopped client at the idle end", End::IdleLimit, true},
      {"a running client, the pool sent SIGTERM", End::Terminate, false},
      {"a stopped client, the pool sent SIGTERM", End::Terminate, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A pool keeps the idle limit of the request that forks it.
    LinkTimings::setIdleLimitForTests(c.end == End::IdleLimit ? std::chrono::milliseconds(500)
                                                              : std::chrono::milliseconds(600000));
    LinkRequest request(kHost, kPort, "0");
    const pid_t pool = startedPool(request);
    ASSERT_GT(pool, 0);
    EXPECT_EQ(request.readUntil(kPrompt), "got:HELLO VQSERVER - Version 3.5.0-4\n" + kPrompt);
    const pid_t client = clientOf(pool);
    ASSERT_GT(client, 0);
    if (c.stopClient) kill(client, SIGSTOP);
    switch (c.end) {
      case End::ReplyDeadline:
        EXPECT_EQ(request.send("nop"), "ok");
        EXPECT_EQ(request.readUntil(kPrompt), kError + "no reply from the server within 1200 milliseconds\n");
        break;
      case End::IdleLimit:
        break;
      case End::Terminate:
        kill(pool, SIGTERM);
        EXPECT_EQ(request.readUntil("never"), "eof:");
        break;
    }
    request.end();
    EXPECT_TRUE(waitForPoolEnd(pool));
    EXPECT_FALSE(poolFilesExist(pool));
    EXPECT_FALSE(clientLivesOn(client, pool)) << "the ssh client outlived its pool";
    if (clientLivesOn(client, pool)) {
      kill(client, SIGKILL);
      kill(client, SIGCONT);
    }
  }
}

TEST_F(PoolFaultTest, ChatterOnTheErrorChannelDoesNotPutOffTheDeadline) {
  // An ssh client that greets, then answers a command only with lines on
  // its error channel for three seconds, and leaves.
  tree.writeFile("bin/chatty-ruduz",
                 "#!/bin/bash\n"
                 "printf 'HELLO VQSERVER - Version 3.5.0-4\\nVQ> 105 '\n"
                 "read -r line\n"
                 "for i in $(seq 1 15); do echo \"chatter $i\" >&2; sleep 0.2; done\n",
                 0755);
  CONFIG.define("RUDUZPathBinary", tree.path("bin/chatty-ruduz"));
  LinkTimings::setReplyDeadlineForTests(std::chrono::milliseconds(1200));
  LinkRequest request(kHost, kPort, "0");
  const pid_t pool = startedPool(request);
  EXPECT_EQ(request.readUntil(kPrompt), "got:HELLO VQSERVER - Version 3.5.0-4\n" + kPrompt);
  EXPECT_EQ(request.send("nop"), "ok");
  EXPECT_EQ(request.readUntil(kPrompt), kError + "no reply from the server within 1200 milliseconds\n");
  EXPECT_TRUE(waitForPoolEnd(pool));
  request.end();
}

TEST_F(PoolFaultTest, AServerThatFailsEndsThePoolAndTheRequestReadsTheEnd) {
  struct Case {
    const char* faults;
    const char* line;     // sent after the greeting, or nullptr
    std::string output;   // all that arrives before end of file
  };
  const Case cases[] = {
      {"close nop\n", "nop", "HELLO VQSERVER - Version 3.5.0-4\n" + kPrompt + "VQ> "},
      {"close greeting\n", nullptr, "HELLO VQSERVER - Vers"},
      {"refuse\n", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    servers.setFaults(kHost, kPort, c.faults);
    LinkRequest request(kHost, kPort, "0");
    const pid_t pool = startedPool(request);
    if (c.line) {
      EXPECT_EQ(request.send(c.line), "ok");
    }
    EXPECT_EQ(request.readUntil("never"), "eof:" + c.output);
    EXPECT_TRUE(waitForPoolEnd(pool));
    EXPECT_FALSE(poolFilesExist(pool));
    request.end();
  }
}

TEST_F(PoolFaultTest, ASshClientThatCannotStartIsReportedAsReplyLines) {
  const std::string missing = tree.path("bin/missing/ruduz");
  CONFIG.define("RUDUZPathBinary", missing);
  LinkRequest request(kHost, kPort, "0");
  const pid_t pool = startedPool(request);
  EXPECT_EQ(request.readUntil("never"),
            "eof:VQ> 5000 ERROR: exec of " + missing + " -vqadminmode -l vq " + kHost + " -p " + kPort +
                " -x -4 -i " + tree.path("share/keys/id") +
                " -o KbdInteractiveAuthentication no -o PubkeyAuthentication yes -o RSAAuthentication "
                "yes -o RhostsAuthentication no -o PasswordAuthentication no -o "
                "RhostsRSAAuthentication no -o StrictHostKeyChecking no failed: No such file or "
                "directory\nVQ> 5000 ERROR: command '" + missing +
                "' not foundVQ> 5000 WARNING: check VQ Client installation");
  EXPECT_TRUE(waitForPoolEnd(pool));
  EXPECT_FALSE(poolFilesExist(pool));
  request.end();
}

TEST_F(PoolFaultTest, APoolThatNoClientEverReachesEndsByItself) {
  LinkTimings::setClientWaitForTests(std::chrono::milliseconds(500));
  PoolSettings settings = settingsForStandin();
  ChildProcess pool([&](const MessageChannel&) -> int { ConnectionPool::run(settings); });
  rememberPool(pool.pid());
  EXPECT_EQ(pool.wait(), 0);
  EXPECT_FALSE(poolFilesExist(pool.pid()));
  EXPECT_FALSE(tree.exists("var/vq-standin/srv.example_22/launch")) << "the ssh client was started";
}

TEST_F(PoolFaultTest, NoPoolIsForkedForAHostThatCouldBeAnOption) {
  LinkRequest request("-oProxyCommand=touch /tmp/x", kPort, "0");
  EXPECT_EQ(request.started(), kError + "Cannot start connection: invalid server host name "
                                        "'-oProxyCommand=touch /tmp/x'\n");
  request.end();
}

TEST_F(PoolFaultTest, OutsideTheServerLoginANewConnectionIsALostOne) {
  bool marked = false;
  RequestHooks::Hooks hooks;
  hooks.executingOperation = [] { return std::string("showServer"); };
  hooks.markConnectionLost = [&marked] { marked = true; };
  RequestHooks::set(hooks);
  VQCommander commander({{"hostname", kHost}, {"portnumber", kPort}, {"connectionid", "0"}});
  try {
    commander.connectionStart();
    ADD_FAILURE() << "no failure";
  } catch (const Exception::VQCommander::Error& failure) {
    EXPECT_EQ(failure.toString(), "Exception::VQCommander::Error: Error: Cannot create connection "
                                  "'0': expected pipes /tmp/ruduz_1.{out,err,in} do not exists.\n");
  }
  EXPECT_TRUE(marked);
  RequestHooks::set({});
}

}  // namespace
