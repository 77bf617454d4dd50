// The server commander through a real connection pool against the stand-in
// server: set-up, login, every command by name with its status and result
// text, password changes by level, bye, exit, connections left out of step,
// and what the console logs on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>

#include "commands/ServerCommandTable.h"
#include "link/LinkTimings.h"
#include "link/VQParser.h"
#include "tests/support/CgiRunner.h"
#include "tests/support/CommanderRequest.h"
#include "tests/support/LeftoverCheck.h"
#include "tests/support/LinkRequest.h"
#include "tests/support/StandinDialogue.h"
#include "tests/support/StandinServers.h"

namespace {

using namespace testsupport;
using nlohmann::json;

// Every test except the password-change one talks to the server at this host and port. This
// password is searched for in the console log after each test that logs in, and must never be
// found there.
const char* const kHost = "vq.example";
const char* const kPort = "2022";
const std::string kPassword = "s3cret-Pw";
// These are the set-up lines sent after the server's greeting, before the first login on a new
// pool. Transcripts begin with them. A request that attaches to an existing pool does not send
// them again.
const std::string kSetUp = "set auth_mode password\nset verbose_mode 1\nset shell_mode shell\n";

// The connection id in an answer "made:<id>", and the pool's pid in it.
std::string idOf(const std::string& made) { return made.rfind("made:", 0) == 0 ? made.substr(5) : ""; }
// An answer that does not start with "made:", such as an exception text, passes an empty id on to
// poolPid.
pid_t poolOf(const std::string& made) { return poolPid(idOf(made)); }

// Each test gets a fresh TestTree and one registered server with an admin and a user-level
// account. The link is configured with the servers' program and the tree's key and library paths.
class ServerCommanderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Accounts are written as name:password:level. The password-change test looks for the same
    // name:password: layout in the server's accounts file after a change.
    servers.addServer(kHost, kPort, {"admin:" + kPassword + ":admin", "jo:jo-Pw:user"});
    // Tests that need a link that cannot start call configureLink again with a program path that
    // does not exist.
    configureLink(servers.program(), tree.path("share/keys/id"), tree.path("lib"));
  }

  // Every request in a test writes its console log to this one file, so consoleLog holds the lines
  // of all of them.
  std::string logFile() const { return tree.path("console.log"); }
  // An absent log file reads as empty, so searches for a password find nothing rather than
  // failing.
  std::string consoleLog() const { return tree.exists("console.log") ? tree.readFile("console.log") : ""; }
  // The transcript is every line the server received, in order. It reads as empty until the server
  // has written one, for example when the connection ended during the greeting.
  std::string transcript() const {
    return tree.exists(std::string("var/vq-standin/") + kHost + "_" + kPort + "/transcript")
               ? servers.transcript(kHost, kPort)
               : "";
  }

  // A server-login request that has forked its pool and logged in.
  std::unique_ptr<CommanderRequest> loggedIn(pid_t& pool, std::string* id = nullptr) {
    // The id "0" makes the request start a new pool, and its id comes back in the answer
    // "made:<id>".
    auto request = std::make_unique<CommanderRequest>(kHost, kPort, "0", logFile());
    const std::string made = request->started();
    pool = poolOf(made);
    if (id) *id = idOf(made);
    // EXPECT is used rather than ASSERT because gtest's ASSERT cannot return from a function that
    // returns a value. A failed start still hands back the request, and later checks fail.
    EXPECT_GT(pool, 0);
    // reachable 1 means the greeting was read; loggedIn 1 means the server accepted the
    // credentials.
    EXPECT_EQ(request->login("admin", kPassword), (json{{"reachable", 1}, {"loggedIn", 1}}));
    return request;
  }

  // Ends the server session (and with it the pool) from an attached request.
  void endSession(CommanderRequest& request, pid_t pool) {
    // bye ends the server session, after which the pool process exits. waitForPoolEnd confirms
    // that before the request itself is ended and must report status 0.
    EXPECT_EQ(request.logoutBye(), (json{{"loggedIn", 0}}));
    EXPECT_TRUE(waitForPoolEnd(pool));
    EXPECT_EQ(request.end(), 0);
  }

  // tree is declared before servers because servers is built from it. Members initialise in
  // declaration order, so swapping the two would hand servers an unbuilt tree.
  TestTree tree;
  StandinServers servers{tree};
};

// A first request makes the pool and logs in, a second request attaches to it by id, and bye ends
// it. The transcript then shows the set-up once and the login twice.
TEST_F(ServerCommanderTest, SetsUpLogsInReattachesAndSaysBye) {
  auto first = std::make_unique<CommanderRequest>(kHost, kPort, "0", logFile());
  const std::string id = idOf(first->started());
  const pid_t pool = poolPid(id);
  // A pid that is not positive means no pool was started, and nothing below could run.
  ASSERT_GT(pool, 0);
  // Before login nothing is connected and no version is known; connectionId is already the id just
  // made.
  EXPECT_EQ(first->state(), (json{{"isConnected", false}, {"isLogged", false}, {"connected", false},
                                  {"connectionId", id}, {"version", nullptr}}));
  // Before any command, getResult gives null rather than an empty string.
  EXPECT_EQ(first->getResult(), (json{{"result", nullptr}}));
  EXPECT_EQ(first->login("admin", kPassword), (json{{"reachable", 1}, {"loggedIn", 1}}));
  // After login the version is the one the server announced in its greeting.
  EXPECT_EQ(first->state(), (json{{"isConnected", true}, {"isLogged", true}, {"connected", true},
                                  {"connectionId", id}, {"version", "Version 3.5.0-4"}}));
  EXPECT_EQ(first->exec("userlevel"), (json{{"status", 1}}));
  // getResult hands over the collected text once. The next call gives "" because the text was
  // taken, not null as before the first command.
  EXPECT_EQ(first->getResult(), (json{{"result", "User: admin\nLevel: admin\n"}}));
  EXPECT_EQ(first->getResult(), (json{{"result", ""}}));
  // end finishes only this request; the pool stays up for the next request to attach.
  EXPECT_EQ(first->end(), 0);

  // A later request attaches to the same pool: set up and logged in without
  // asking, no greeting read; its login skips the set-up.
  CommanderRequest later(kHost, kPort, "  " + id + " ", logFile(), "userList");
  // The id is passed with spaces around it and still attaches to the same pool, so the id is
  // trimmed before it is used.
  EXPECT_EQ(later.started(), "made:" + id);
  // isConnected and isLogged are true from the pool, but connected is false and version is null.
  // This request did not read the greeting itself.
  EXPECT_EQ(later.state(), (json{{"isConnected", true}, {"isLogged", true}, {"connected", false},
                                 {"connectionId", id}, {"version", nullptr}}));
  // On an attached, logged-in pool, login still sends the login lines (the transcript shows a
  // second login) but no set-up lines.
  EXPECT_EQ(later.login("admin", kPassword), (json{{"reachable", 1}, {"loggedIn", 1}}));
  EXPECT_EQ(later.exec("nop"), (json{{"status", 1}}));
  // Bye, and then finish sends nothing more: logged out, greeting unseen.
  EXPECT_EQ(later.logoutBye(), (json{{"loggedIn", 0}}));
  // finish after bye sends no exit, since the connection is already logged out.
  EXPECT_EQ(later.finish(), json::object());
  // A second bye on a logged-out connection again answers loggedIn 0 and sends nothing; the
  // transcript ends with a single bye.
  EXPECT_EQ(later.logoutBye(), (json{{"loggedIn", 0}}));
  // The pool ends after bye without any further request.
  EXPECT_TRUE(waitForPoolEnd(pool));
  EXPECT_EQ(later.end(), 0);

  // One set-up, two logins, and only the named commands: no exit appears after bye.
  EXPECT_EQ(transcript(), kSetUp + "login\nadmin\n" + kPassword + "\nuserlevel\nlogin\nadmin\n" + kPassword +
                              "\nnop\nbye\n");
  const std::string log = consoleLog();
  EXPECT_NE(log.find("Executing command: userlevel"), std::string::npos);
  // The password goes out through sendStrBytes, which logs it masked as '*****'.
  EXPECT_NE(log.find("sendStrBytes(): printing '*****'"), std::string::npos);
  // The password text itself must not appear anywhere in the log.
  EXPECT_EQ(log.find(kPassword), std::string::npos) << log;
}

// finish on a logged-in connection sends exit and clears all three connection flags, and the pool
// then ends without bye.
TEST_F(ServerCommanderTest, FinishOnALoggedInConnectionSendsExit) {
  pid_t pool = -1;
  auto request = loggedIn(pool);
  EXPECT_EQ(request->finish(), json::object());
  EXPECT_EQ(request->state().at("isConnected"), false);
  EXPECT_EQ(request->state().at("isLogged"), false);
  EXPECT_EQ(request->state().at("connected"), false);
  EXPECT_TRUE(waitForPoolEnd(pool));
  EXPECT_EQ(request->end(), 0);
  // exit is the last line the server receives after the login.
  EXPECT_EQ(transcript(), kSetUp + "login\nadmin\n" + kPassword + "\nexit\n");
}

TEST_F(ServerCommanderTest, LoginOutcomes) {
  struct Case {
    const char* what;
    std::string faults;
    std::string name, password;
    json outcome;
    std::string transcript;
    // serverEnds marks a case where the server closes the connection, so no command can follow and
    // the pool ends by itself.
    bool serverEnds = false;
  };
  // A wrong password and an unknown account both reach the server and leave reachable 1. A server
  // that closes during its greeting gives reachable 0, and its transcript stays empty, without
  // even the set-up lines.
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
    // All cases share one host and port and compare the whole transcript, so it is emptied before
    // each case.
    tree.writeFile(std::string("var/vq-standin/") + kHost + "_" + kPort + "/transcript", "");
    // An empty fault string clears the previous case's fault.
    servers.setFaults(kHost, kPort, c.faults);
    CommanderRequest request(kHost, kPort, "0", logFile());
    const pid_t pool = poolOf(request.started());
    ASSERT_GT(pool, 0);
    EXPECT_EQ(request.login(c.name, c.password), c.outcome);
    // A failed login never leaves isLogged set.
    EXPECT_EQ(request.state().at("isLogged"), false);
    if (!c.serverEnds) {
      // The connection is still in step: the next command reads its own answer.
      EXPECT_EQ(request.exec("nop"), (json{{"status", 1}}));
      EXPECT_EQ(transcript(), c.transcript + "nop\n");
      // bye ends the session so that the pool can end.
      EXPECT_EQ(request.exec("bye"), (json{{"status", 1}}));
    }
    // In the serverEnds case the pool ends without bye, because its connection is gone.
    EXPECT_TRUE(waitForPoolEnd(pool));
    EXPECT_EQ(request.end(), 0);
    EXPECT_EQ(transcript(), c.transcript + (c.serverEnds ? "" : "nop\nbye\n"));
    // The password of each case, wrong or right, must never reach the log.
    EXPECT_EQ(consoleLog().find(c.password), std::string::npos);
  }
}

TEST_F(ServerCommanderTest, ASshClientThatCannotStartMakesTheServerUnreachable) {
  // The program path does not exist, so the ssh client cannot start.
  configureLink(tree.path("bin/missing/ruduz"), tree.path("share/keys/id"), tree.path("lib"));
  CommanderRequest request(kHost, kPort, "0", logFile());
  const pid_t pool = poolOf(request.started());
  ASSERT_GT(pool, 0);
  // The failed start is reported as an unreachable server rather than as an exception.
  EXPECT_EQ(request.login("admin", kPassword), (json{{"reachable", 0}, {"loggedIn", 0}}));
  EXPECT_TRUE(waitForPoolEnd(pool));
  EXPECT_EQ(request.end(), 0);
  // The log records that the connection was never initialised.
  EXPECT_NE(consoleLog().find("CONNECTION NOT INITIALIZED..."), std::string::npos);
}

TEST_F(ServerCommanderTest, ARefusedCommandLeavesTheNextOneItsOwnAnswer) {
  pid_t pool = -1;
  std::string id;
  auto request = loggedIn(pool, &id);
  // The server answers userlevel with an error code and more lines after it.
  servers.setFaults(kHost, kPort, "wrongcode userlevel 500\n");
  // The refused command gets status 0, and its result stays empty: the lines after the code are
  // not collected.
  EXPECT_EQ(request->exec("userlevel"), (json{{"status", 0}}));
  EXPECT_EQ(request->getResult(), (json{{"result", ""}}));
  servers.setFaults(kHost, kPort, "");
  // nop answering status 1 right after shows that those extra lines were drained before the next
  // command was sent.
  EXPECT_EQ(request->exec("nop"), (json{{"status", 1}}));
  EXPECT_EQ(request->exec("userlevel"), (json{{"status", 1}}));
  // Once the fault is cleared, userlevel works again and its result is the usual two lines.
  EXPECT_EQ(request->getResult(), (json{{"result", "User: admin\nLevel: admin\n"}}));

  // Refused again, and the request ends: a later request reads its own answer.
  servers.setFaults(kHost, kPort, "wrongcode userlevel 500\n");
  EXPECT_EQ(request->exec("userlevel"), (json{{"status", 0}}));
  // The request ends straight after a refusal. The later request attaching by id must still find
  // the connection in step.
  EXPECT_EQ(request->end(), 0);
  servers.setFaults(kHost, kPort, "");
  // With an id and the operation "userList", the request attaches to the existing pool instead of
  // starting one.
  CommanderRequest later(kHost, kPort, id, logFile(), "userList");
  EXPECT_EQ(later.started(), "made:" + id);
  EXPECT_EQ(later.exec("userlevel"), (json{{"status", 1}}));
  EXPECT_EQ(later.getResult(), (json{{"result", "User: admin\nLevel: admin\n"}}));
  // endSession ends the pool through the later request, because the first one has already ended.
  endSession(later, pool);
}

// A request that waits out the reply deadline gets a failure of its own,
// not a lost connection, and lets go of the connection: the answer it
// waited for can no longer be told from a later one, so the pool ends the
// connection and the next request finds it gone.
TEST_F(ServerCommanderTest, ARequestThatGaveUpWaitingEndsTheConnection) {
  // The reply deadline is lowered to 700 ms. The exception text below carries that number: "within
  // 700 milliseconds".
  LinkTimings::setReplyDeadlineForTests(std::chrono::milliseconds(700));
  pid_t pool = -1;
  std::string id;
  auto first = loggedIn(pool, &id);
  // The fault delays the nodelist reply by more than the 700 ms deadline.
  servers.setFaults(kHost, kPort, "slow nodelist 2500\n");
  // The deadline gives a ReplyDeadline exception rather than a status or a lost-connection error.
  EXPECT_EQ(first->exec("nodelist"),
            (json{{"exception", "ReplyDeadline:Exception::VQCommander::Error: Error: no reply from the server "
                                "within 700 milliseconds\n"}}));
  // The pool ends on its own after the deadline, with no bye.
  EXPECT_TRUE(waitForPoolEnd(pool));
  EXPECT_EQ(first->end(), 0);
  CommanderRequest later(kHost, kPort, id, logFile(), "userList");
  // Attaching to the ended pool's id fails as ConnectionBad, with code 5000 and the id quoted.
  EXPECT_EQ(later.started(), "ConnectionBad:Error 5000: connection pipe '" + id + "' is bad:  \n");
  EXPECT_EQ(later.end(), 0);
}

TEST_F(ServerCommanderTest, NamesAreLookedUpByPrefixAndUnknownOnesSendNothing) {
  pid_t pool = -1;
  auto request = loggedIn(pool);
  const std::string before = transcript();
  // "configure" is only the start of the configure entries' names. An entry is found only when its
  // table name begins the given name, so this name is undefined and nothing is sent.
  EXPECT_EQ(request->exec("configure", {{"configureListCommand", "x"}}),
            (json{{"exception", "General:Exception::VQCommander::General: Error, undefined command "
                                "'configure'. \n"}}));
  // The lookup is case-sensitive: "Nop" finds no entry.
  EXPECT_EQ(request->exec("Nop"), (json{{"exception", "General:Exception::VQCommander::General: Error, "
                                                      "undefined command 'Nop'. \n"}}));
  // An argument without a value: nothing is sent, and the arguments given
  // are gone afterwards.
  EXPECT_EQ(request->exec("adduser", {{"useraddcommand", "adduser --username=\"x\""}}),
            (json{{"exception", "VQCommander::Error:Exception::VQCommander::Error: Error: Undefined value for "
                                "sequence parameter 'password'.\n"}}));
  // The arguments of the previous call are not kept. Giving only the password now lacks
  // useraddcommand, so every exec must carry all of its arguments.
  EXPECT_EQ(request->exec("adduser", {{"password", "p-Pw"}}),
            (json{{"exception", "VQCommander::Error:Exception::VQCommander::Error: Error: Undefined value for "
                                "sequence parameter 'useraddcommand'.\n"}}));
  // Neither the undefined names nor the missing arguments sent anything to the server.
  EXPECT_EQ(transcript(), before);
  // A name with more letters after a table name runs that entry.
  EXPECT_EQ(request->exec("nopAndMore"), (json{{"status", 1}}));
  EXPECT_EQ(request->exec("userlevelOfAdmin"), (json{{"status", 1}}));
  EXPECT_EQ(request->getResult(), (json{{"result", "User: admin\nLevel: admin\n"}}));
  // The server receives the table entries' command lines, not the names the caller gave.
  EXPECT_EQ(transcript(), before + "nop\nuserlevel\n");
  endSession(*request, pool);
}

TEST_F(ServerCommanderTest, ConnectionIdsAndConnectionsThatCannotBeAttached) {
  struct Case {
    const char* id;
    const char* operation;
    std::string outcome;  // "fresh" for a newly forked pool
  };
  // Several ids start a fresh pool, just as "0" does: an empty id and a non-numeric one. A numeric
  // id with no pool behind it fails as ConnectionBad, with or without a dash suffix, and so does a
  // negative one with a leading space. In that last case the message quotes the trimmed id. "0"
  // outside the server login fails with the transport's own exception text.
  const Case cases[] = {
      {"", "Server_Only_Login", "fresh"},
      {"abc", "Server_Only_Login", "fresh"},
      {"999999", "userList", "ConnectionBad:Error 5000: connection pipe '999999' is bad:  \n"},
      {"999999-00000000000000000000000000000000", "userList",
       "ConnectionBad:Error 5000: connection pipe '999999-00000000000000000000000000000000' is bad:  \n"},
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
    // Cases that answer with an exception text never start a pool, so only the request's exit
    // status is checked.
    if (c.outcome != "fresh") {
      EXPECT_EQ(started, c.outcome);
      EXPECT_EQ(request.end(), 0);
      continue;
    }
    const pid_t pool = poolOf(started);
    ASSERT_GT(pool, 0) << started;
    // A fresh pool starts unconnected. bye is still accepted with status 1, and the pool then
    // ends.
    EXPECT_EQ(request.state().at("isConnected"), false);
    EXPECT_EQ(request.exec("bye"), (json{{"status", 1}}));
    EXPECT_TRUE(waitForPoolEnd(pool));
    EXPECT_EQ(request.end(), 0);
  }

  // A pool that another request holds is busy once the attach limit is out.
  pid_t pool = -1;
  std::string id;
  // holder keeps the pool attached while the second request tries the same id.
  auto holder = loggedIn(pool, &id);
  CommanderRequest waiting(kHost, kPort, id, logFile(), "userList");
  // The wait passed to started is 40 seconds, so the attach limit runs out within it.
  // ConnectionBusy then comes back naming the id.
  EXPECT_EQ(waiting.started(std::chrono::seconds(40)),
            "ConnectionBusy:Exception::VQServerCommander::ConnectionBusy: connection not available, connection "
            "pipe '" + id + "' is busy: Connection is used by another process \n");
  EXPECT_EQ(waiting.end(), 0);
  // The holder ends the session so that the pool does not outlive the test.
  endSession(*holder, pool);
}

// The rows of the reply table in a result text, read as the console reads
// them: the text split at its line ends, every line fed to one parser.
std::vector<VQParser::Row> tableRows(const std::string& text) {
  // One parser reads the whole text because a table's header and rows span several lines.
  VQParser parser;
  std::vector<VQParser::Row> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // After each line, shiftHash is drained until it gives nothing, so every row completed by that
    // line is taken in order.
    parser.parseLine(line);
    while (std::optional<VQParser::Row> row = parser.shiftHash()) rows.push_back(*row);
  }
  return rows;
}

// True when one of rows holds every field of wanted with its value.
bool holdsRow(const std::vector<VQParser::Row>& rows, const VQParser::Row& wanted) {
  // A row matches when every wanted field is present with an equal value. Fields not named are not
  // checked: wanted {Status: Running} matches a row that also has Username and Session ID.
  return std::any_of(rows.begin(), rows.end(), [&](const VQParser::Row& row) {
    return std::all_of(wanted.begin(), wanted.end(), [&](const auto& field) {
      // A missing field fails the match even when the wanted value is empty, as with the empty
      // Default of one configuration key.
      auto found = row.find(field.first);
      return found != row.end() && found->second == field.second;
    });
  });
}

// Session ids of the seeded server, by user and status, in file order.
std::vector<std::string> seededSessions(const TestTree& tree, const std::string& user, const std::string& status) {
  // The records are '|'-separated: field 0 is the session id, field 2 the user and field 5 the
  // status. For example, "s1|a|u|b|c|Running" gives s1 for user u and status Running.
  std::vector<std::string> ids;
  std::istringstream records(tree.readFile(std::string("var/vq-standin/") + kHost + "_" + kPort + "/sessions"));
  for (std::string line; std::getline(records, line);) {
    // Blank lines and lines starting with '#' are skipped.
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '|');) fields.push_back(field);
    // Lines with fewer than six fields are ignored rather than indexed out of range.
    if (fields.size() > 5 && fields[2] == user && fields[5] == status) ids.push_back(fields[0]);
  }
  return ids;
}

TEST_F(ServerCommanderTest, EveryCommandOfTheTableAgreesWithTheServer) {
  using Row = VQParser::Row;
  struct Case {
    const char* name = nullptr;
    CommanderRequest::Arguments arguments = {};
    std::string line = {};     // the command line the server receives
    std::string answers = {};  // the lines it receives at its prompts after it
    int status = 1;
    // When result is set, the whole text is compared. Otherwise begins, rows, rowCount and image
    // are checked.
    std::optional<std::string> result = {};  // the whole result text, or else:
    std::string begins = {};                 // what the result text begins with,
    std::vector<Row> rows = {};              // rows its table holds (the fields given),
    int rowCount = -1;                       // and how many rows it has (-1: any)
    bool image = false;                      // it carries a PNG image as Base64
  };
  pid_t pool = -1;
  auto request = loggedIn(pool);  // the server's state files are seeded now
  // Two running sessions of the seeded user are needed: the first is suspended and the second
  // terminated.
  const std::vector<std::string> running = seededSessions(tree, "alice", "Running");
  ASSERT_GE(running.size(), 2u);
  const std::string& first = running[0];
  const std::string& second = running[1];
  // The getstat line has two spaces before --timestamp and an empty timestamp. The transcript is
  // compared byte for byte, so the server must receive it exactly so.
  auto getstat = [](const std::string& host) {
    return "getstat --what=\"image\" --context=\"cpu\" --timeframe=\"hourly\" --hostnode=\"" + host +
           "\"  --timestamp=\"\"";
  };
  // set builds configure lines ending in a space, and that space must also reach the server.
  auto set = [](const std::string& key, const std::string& value) {
    return "configure --action=\"setkeyvalue\" --key=\"" + key + "\" --value=\"" + value + "\" ";
  };
  // line is a shorthand for a case whose only argument holds the whole command line.
  auto line = [](const char* argument, const std::string& text) {
    return CommanderRequest::Arguments{{argument, text}};
  };
  const std::string node = "n1.example:5000";
  const std::string deleteKim = "deleteuser --username=\"kim\"   --system=\"1\"  --home=\"1\" ";
  // The cases run in order on one connection and build on each other. The added node is started,
  // listed (one row more, four), stopped and deleted, and a second start is then refused. Added
  // users are changed and later deleted. The refused suspend comes after the suspend and
  // terminate. bye must come last.
  const Case cases[] = {
      {.name = "userlevel", .line = "userlevel", .status = 1, .result = "User: admin\nLevel: admin\n"},
      {.name = "nop", .line = "nop", .status = 1, .result = ""},
      {.name = "nodelist",
       .line = "nodelist",
       .status = 1,
       .begins = "Node list\n",
       .rows = {{{"Node", "node1.example:4000"}, {"Connection", "vq"}, {"Status", "running"}},
                {{"Node", "node2.example:4000"}, {"Status", "stopped"}},
                {{"Node", "node3.example:22"}, {"Connection", "ssh"}}},
       .rowCount = 3},
      {.name = "nodeadd",
       .arguments = line("nodeaddcommand", "nodeadd --host=\"n1.example\" --port=\"5000\" --connection=\"ssh\""),
       .line = "nodeadd --host=\"n1.example\" --port=\"5000\" --connection=\"ssh\"",
       .status = 1,
       .result = "VQ> 100 Node " + node + " added\n"},
      {.name = "nodestart",
       .arguments = line("nodestartcommand", "nodestart --node=\"" + node + "\""),
       .line = "nodestart --node=\"" + node + "\"",
       .status = 1,
       .result = "VQ> 100 Node: " + node + " started\n"},
      {.name = "nodelist",
       .line = "nodelist",
       .status = 1,
       .begins = "Node list\n",
       .rows = {{{"Node", node}, {"Connection", "ssh"}, {"Status", "running"}}},
       .rowCount = 4},
      {.name = "nodestop",
       .arguments = line("nodestopcommand", "nodestop --node=\"" + node + "\""),
       .line = "nodestop --node=\"" + node + "\"",
       .status = 1,
       .result = "VQ> 100 Node: " + node + " stopped\n"},
      {.name = "nodedel",
       .arguments = line("nodedelcommand", "nodedel --node=\"" + node + "\""),
       .line = "nodedel --node=\"" + node + "\"",
       .status = 1,
       .result = "VQ> 100 Node " + node + " deleted\n"},
      // A refusal is no failure of the command: its reply line is the result.
      {.name = "nodestart",
       .arguments = line("nodestartcommand", "nodestart --node=\"" + node + "\""),
       .line = "nodestart --node=\"" + node + "\"",
       .status = 1,
       .result = "VQ> 500 ERROR: Cannot found node: " + node + "\n"},
      // The user list keeps the server's reply 149 as a line before the table.
      {.name = "userlist",
       .line = "userlist",
       .status = 1,
       .begins = "VQ> 149 User list\n",
       .rows = {{{"Username", "jo"}, {"VQ User", "yes"}, {"VQ Password", "yes"}, {"Access", "enabled"}},
                {{"Username", "carol"}, {"User ID", "na"}, {"Home directory", "na"}},
                {{"Username", "dave"}, {"VQ User", "no"}, {"Access", "na"}},
                {{"Username", "erin"}, {"Access", "disabled"}}},
       .rowCount = 16},
      {.name = "singleuser",
       .arguments = line("singleusercommand", "userlist --username=\"jo\""),
       .line = "userlist --username=\"jo\"",
       .status = 1,
       .begins = "User jo\n",
       .rows = {{{"Username", "jo"}, {"Default shell", "/bin/bash"}}},
       .rowCount = 1},
      {.name = "singleuser",
       .arguments = line("singleusercommand", "userlist --username=\"nobody\""),
       .line = "userlist --username=\"nobody\"",
       .status = 0,
       .result = ""},
      // 309 empties the result, the 900 notice is skipped, both password
      // prompts are answered; the rest of the last prompt's line is passed
      // over.
      {.name = "adduser",
       .arguments = {{"useraddcommand", "adduser --username=\"kim\" --system=\"0\" --nohome=\"1\""},
                     {"password", "kim-Pw"}},
       .line = "adduser --username=\"kim\" --system=\"0\" --nohome=\"1\"",
       .answers = "kim-Pw\nkim-Pw\n",
       .status = 1,
       .result = "VQ> 100 User 'kim' added\n"},
      {.name = "adduser",
       .arguments = {{"useraddcommand", "adduser --username=\"lee\" --system=\"1\""}, {"password", "lee-Pw"}},
       .line = "adduser --username=\"lee\" --system=\"1\"",
       .answers = "lee-Pw\nlee-Pw\n",
       .result = "VQ> 100 User 'lee' added\n"},
      {.name = "disableuser",
       .arguments = line("userdisablecommand", "disableuser --username=\"kim\""),
       .line = "disableuser --username=\"kim\"",
       .status = 1,
       .result = "VQ> 100 User 'kim' disabled\n"},
      {.name = "enableuser",
       .arguments = line("userenablecommand", "enableuser --username=\"kim\""),
       .line = "enableuser --username=\"kim\"",
       .status = 1,
       .result = "VQ> 100 User 'kim' enabled\n"},
      {.name = "changeadminpassword",
       .arguments = {{"userchangepasswordcommand", "passwd --username=\"jo\" --system=\"1\""},
                     {"newpassword", "jo-new-Pw"}},
       .line = "passwd --username=\"jo\" --system=\"1\"",
       .answers = "jo-new-Pw\njo-new-Pw\n",
       .status = 1,
       .result = "VQ> 100 Password of user 'jo' changed on VQ and on the system\n"},
      // An administrator is not asked for the current password: the user's
      // sequence answers the new-password prompt with it, and the server
      // refuses the change (so administrators use the sequence above).
      {.name = "changeuserpassword",
       .arguments = {{"userchangepasswordcommand", "passwd --username=\"kim\""},
                     {"currentpassword", "kim-Pw"},
                     {"newpassword", "kim-new-Pw"}},
       .line = "passwd --username=\"kim\"",
       .answers = "kim-Pw\nkim-new-Pw\n",
       .status = 1,
       .result = "VQ> 500 ERROR: passwords do not match\n"},
      {.name = "showprofiles",
       .arguments = line("profilescommand", "rulelist --user=\"alice\""),
       .line = "rulelist --user=\"alice\"",
       .status = 1,
       .rows = {{{"User", "alice"}, {"Class", "node"}, {"Type", "node1.example:4000"}, {"Value", "yes"}},
                {{"Class", "session"}, {"Type", "unix-script"}, {"Value", "/usr/local/bin/alice-startup.sh"}},
                {{"Class", "feature"}, {"Type", "bandwidth"}, {"Value", "256k"}}},
       .rowCount = 9},
      // A profile without rules is an empty listing.
      {.name = "showprofiles",
       .arguments = line("profilescommand", "rulelist --user=\"jo\""),
       .line = "rulelist --user=\"jo\"",
       .status = 1,
       .result = ""},
      {.name = "showprofiles",
       .arguments = line("profilescommand", "rulelist --user=\"nobody\""),
       .line = "rulelist --user=\"nobody\"",
       .status = 1,
       .result = "VQ> 553 ERROR: unknown user 'nobody'\n"},
      {.name = "setprofiles",
       .arguments = line("setprofilescommand", "ruleadd --user=\"jo\" --service=\"media\" --value=\"no\" "),
       .line = "ruleadd --user=\"jo\" --service=\"media\" --value=\"no\" ",
       .status = 1,
       .result = "VQ> 100 Rule service media set to no for jo\n"},
      // The profile editor's name for the system profile.
      {.name = "setprofiles",
       .arguments = line("setprofilescommand", "ruleadd --user=\"VQ System\" --service=\"media\" --value=\"no\" "),
       .line = "ruleadd --user=\"VQ System\" --service=\"media\" --value=\"no\" ",
       .status = 1,
       .result = "VQ> 100 Rule service media set to no for __system__\n"},
      {.name = "showprofiles",
       .arguments = line("profilescommand", "rulelist --user=\"__system__\""),
       .line = "rulelist --user=\"__system__\"",
       .status = 1,
       .rows = {{{"User", "VQ system"}, {"Class", "service"}, {"Type", "media"}, {"Value", "no"}},
                {{"User", "VQ system"}, {"Class", "session"}, {"Type", "vnc"}, {"Value", "no"}}},
       .rowCount = 4},
      {.name = "setprofiles",
       .arguments = line("setprofilescommand", "ruledel --user=\"jo\" "),
       .line = "ruledel --user=\"jo\" ",
       .status = 1,
       .result = "VQ> 100 Profile of jo deleted\n"},
      {.name = "deluser",
       .arguments = line("userdelcommand", deleteKim),
       .line = deleteKim,
       .status = 1,
       .result = "VQ> 100 User 'kim' removed from VQ and from the system\n"},
      {.name = "sessionhistory",
       .arguments = line("historycommand", "history"),
       .line = "history",
       .status = 1,
       .rows = {{{"Session ID", first}, {"Username", "alice"}, {"Status", "Running"}},
                {{"Status", "Suspended (?)"}}},
       .rowCount = 55},
      {.name = "sessionhistory",
       .arguments = line("historycommand", "history --status=\"Running\" "),
       .line = "history --status=\"Running\" ",
       .status = 1,
       .rows = {{{"Session ID", second}, {"Status", "Running"}}}},
      {.name = "suspendsession",
       .arguments = line("suspendcommand", "suspend --sessionid=\"" + first + "\""),
       .line = "suspend --sessionid=\"" + first + "\"",
       .status = 1,
       .result = ""},
      {.name = "terminatesession",
       .arguments = line("terminatecommand", "terminate --sessionid=\"" + second + "\""),
       .line = "terminate --sessionid=\"" + second + "\"",
       .status = 1,
       .result = ""},
      // Refused: the session no longer runs. The result stays empty.
      {.name = "suspendsession",
       .arguments = line("suspendcommand", "suspend --sessionid=\"" + first + "\""),
       .line = "suspend --sessionid=\"" + first + "\"",
       .status = 0,
       .result = ""},
      {.name = "getstat",
       .arguments = line("getstatcommand", getstat("localhost")),
       .line = getstat("localhost"),
       .status = 1,
       .begins = "Statistics image cpu hourly localhost\nMIME64:",
       .image = true},
      // A graph the server cannot draw: its reply 593 stops the run, and
      // nothing after it is kept.
      {.name = "getstat",
       .arguments = line("getstatcommand", getstat("node2.example")),
       .line = getstat("node2.example"),
       .status = 0,
       .result = ""},
      {.name = "broadcast",
       .arguments = line("broadcastcommand", "broadcast --message=\"Maintenance at noon\" "),
       .line = "broadcast --message=\"Maintenance at noon\" ",
       .status = 1,
       .result = ""},
      {.name = "message",
       .arguments = line("messagecommand", "message --sessionid=\"" + first + "\" --message=\"Hello\" "),
       .line = "message --sessionid=\"" + first + "\" --message=\"Hello\" ",
       .status = 1,
       .result = "VQ> 127 Message sent to session " + first + "\n"},
      {.name = "configureList",
       .arguments = line("configureListCommand", "configure --action=\"listkeys\" "),
       .line = "configure --action=\"listkeys\" ",
       .status = 1,
       .begins = "Configuration follows\n",
       .rows = {{{"Key", "SSHDPort"}, {"Style", "integer(1,65535)"}, {"Default", "22"}},
                {{"Key", "AdminEmail"}, {"Style", "string(0,64,'empty')"}, {"Default", ""}}},
       .rowCount = 26},
      {.name = "configureGetValue",
       .arguments = line("configureGetValueCommand", "configure --action=\"listkeyvalues\" "),
       .line = "configure --action=\"listkeyvalues\" ",
       .status = 1,
       .begins = "Configuration follows\n",
       .rows = {{{"Key", "LogLevel"}, {"Value", "info"}}, {{"Key", "EnableUserProfile"}, {"Value", "1"}}},
       .rowCount = 26},
      {.name = "configureSet",
       .arguments = line("configureSetCommand", set("LogLevel", "debug")),
       .line = set("LogLevel", "debug"),
       .status = 1,
       .result = "VQ> 100 Key LogLevel set to 'debug'\n"},
      {.name = "configureSet",
       .arguments = line("configureSetCommand", set("MaxSessions", "20")),
       .line = set("MaxSessions", "20"),
       .status = 1,
       .result = "VQ> 500 ERROR: unknown key 'MaxSessions'\n"},
      {.name = "configureGetValue",
       .arguments = line("configureGetValueCommand", "configure --action=\"getdefaultkeyvalue\" --key=\"LogLevel\" "),
       .line = "configure --action=\"getdefaultkeyvalue\" --key=\"LogLevel\" ",
       .status = 1,
       .rows = {{{"Key", "LogLevel"}, {"Value", "warning"}}},
       .rowCount = 1},
      {.name = "configureGetDesc",
       .arguments = line("configureGetDescCommand", "configure --action=\"listkeydescriptions\" "),
       .line = "configure --action=\"listkeydescriptions\" ",
       .status = 1,
       .rows = {{{"Key", "SSHDPort"}, {"Description", "General: Port of the ssh daemon that clients connect to"}}},
       .rowCount = 26},
      {.name = "getlog",
       .arguments = line("getlogcommand", "getlog --sessionid=\"" + first + "\" --type=\"session\" "),
       .line = "getlog --sessionid=\"" + first + "\" --type=\"session\" ",
       .status = 1,
       .begins = "VQ> 136 Session log of session " + first + "\n"},
      {.name = "getlog",
       .arguments = line("getlogcommand",
                         "getlog --sessionid=\"" + first + "\" --type=\"stats\"  --level=\"partial\" "),
       .line = "getlog --sessionid=\"" + first + "\" --type=\"stats\"  --level=\"partial\" ",
       .status = 1,
       .result = "VQ> 500 ERROR: statistics are kept for running sessions only\n"},
      {.name = "bye", .line = "bye", .status = 1, .result = ""},
  };
  // Every table entry must appear in at least one case, so a new entry fails here until a case
  // covers it.
  for (const ServerCommand& command : ServerCommandTable::commands())
    EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases), [&](const Case& c) { return command.name == c.name; }))
        << command.name;

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.line);
    // find must return an entry with exactly the case's name, so every case name is a full table
    // name, not only a prefix.
    ASSERT_NE(ServerCommandTable::find(c.name), nullptr);
    EXPECT_EQ(ServerCommandTable::find(c.name)->name, c.name);
    const std::string before = transcript();
    // status is 1 for most refusals too, since the reply line becomes the result. It is 0 where
    // the result stays empty: an unknown single user, a suspend of a session that no longer runs,
    // and the graph the server cannot draw.
    EXPECT_EQ(request->exec(c.name, c.arguments), (json{{"status", c.status}}));
    // The server receives the command line, then the prompt answers in order. The passwords appear
    // here but must not appear in the log.
    EXPECT_EQ(transcript().substr(before.size()), c.line + "\n" + c.answers);
    // getResult is taken after every case, refused ones included, so that no text carries over to
    // the next command.
    const json collected = request->getResult().at("result");
    ASSERT_TRUE(collected.is_string()) << collected;
    const std::string result = collected;
    if (c.result) {
      EXPECT_EQ(result, *c.result);
    } else {
      // When begins is not given, starts_with("") is true, so only the rows are checked.
      EXPECT_TRUE(result.starts_with(c.begins)) << result;
      const std::vector<Row> rows = tableRows(result);
      for (const Row& wanted : c.rows) EXPECT_TRUE(holdsRow(rows, wanted)) << result;
      // -1 skips the count, as in the history case filtered by status.
      if (c.rowCount >= 0) {
        EXPECT_EQ(rows.size(), static_cast<std::size_t>(c.rowCount)) << result;
      }
      if (c.image) {
        // The image is the rest of the "MIME64:" line, the last line.
        const std::size_t start = result.find("MIME64:") + 7;
        // The only newline after start must be the text's last character, so the Base64 runs
        // unbroken to the end.
        EXPECT_EQ(result.find('\n', start), result.size() - 1);
        // An empty fault from checkPng is the passing case: the decoded bytes must form a PNG.
        EXPECT_EQ(checkPng(decodeBase64(result.substr(start))).fault, "");
      }
    }
    // After bye the connection is gone, so no nop follows and the loop stops.
    if (std::string(c.name) == "bye") break;
    // Whatever the answer, the connection is in step for the next command.
    EXPECT_EQ(request->exec("nop"), (json{{"status", 1}}));
  }
  // The pool was ended by the bye case.
  EXPECT_TRUE(waitForPoolEnd(pool));
  EXPECT_EQ(request->end(), 0);
  const std::string log = consoleLog();
  // No password given in any case may reach the log.
  for (const std::string& password : {kPassword, std::string("kim-Pw"), std::string("kim-new-Pw"),
                                      std::string("jo-new-Pw"), std::string("lee-Pw")})
    EXPECT_EQ(log.find(password), std::string::npos) << password;
}

TEST_F(ServerCommanderTest, PasswordChangesAnswerThePromptsOfTheAccountsLevel) {
  struct Case {
    const char* what;
    std::string account, password;  // who is logged in
    std::string user;               // whose password changes
    bool system;
    // An empty current password means the currentpassword argument is left out, not sent empty.
    std::string current, fresh;     // current password ("" when not given), new password
    std::string answers;            // what the server receives at its prompts
    std::string result;             // the whole result text
    bool changed;
    std::string faults = "";        // of the server
  };
  // An administrator's sequence answers only the two new-password prompts; a user's answers the
  // current password first. A wrong current password stops after that first answer. A user
  // changing another user's password gets no prompt at all. The "openprompts" faults leave prompts
  // without their line end, and the same answers must still be sent.
  const Case cases[] = {
      {"an administrator who also gives the current password", "admin", kPassword, "admin", false, kPassword,
       "admin-new-Pw", "admin-new-Pw\nadmin-new-Pw\n", "VQ> 100 Password of user 'admin' changed\n", true},
      {"an administrator, for another user and on the system too", "admin", kPassword, "jo", true, "",
       "jo-new-Pw", "jo-new-Pw\njo-new-Pw\n", "VQ> 100 Password of user 'jo' changed on VQ and on the system\n",
       true},
      {"a user", "jo", "jo-Pw", "jo", false, "jo-Pw", "jo-new-Pw", "jo-Pw\njo-new-Pw\njo-new-Pw\n",
       "VQ> 100 Password of user 'jo' changed\n", true},
      {"a user, on the system too", "jo", "jo-Pw", "jo", true, "jo-Pw", "jo-new-Pw",
       "jo-Pw\njo-new-Pw\njo-new-Pw\n", "VQ> 100 Password of user 'jo' changed on VQ and on the system\n", true},
      {"a user with a wrong current password", "jo", "jo-Pw", "jo", false, "wrong-Pw", "jo-new-Pw", "wrong-Pw\n",
       "VQ> 500 ERROR: authentication failure\n", false},
      {"a user, for another user", "jo", "jo-Pw", "admin", false, "jo-Pw", "jo-new-Pw", "",
       "VQ> 500 ERROR: permission denied: users may change only their own password\n", false},
      // A server that echoes nothing and ends no question's line.
      {"an administrator, questions without their line end", "admin", kPassword, "jo", false, "", "jo-new-Pw",
       "jo-new-Pw\njo-new-Pw\n", "VQ> 100 Password of user 'jo' changed\n", true, "openprompts *\n"},
      {"a user, questions without their line end", "jo", "jo-Pw", "jo", true, "jo-Pw", "jo-new-Pw",
       "jo-Pw\njo-new-Pw\njo-new-Pw\n", "VQ> 100 Password of user 'jo' changed on VQ and on the system\n", true,
       "openprompts *\n"},
      {"a user with a wrong current password, questions without their line end", "jo", "jo-Pw", "jo", false,
       "wrong-Pw", "jo-new-Pw", "wrong-Pw\n", "VQ> 500 ERROR: authentication failure\n", false, "openprompts *\n"},
  };
  // Each case gets its own host, password1.example, password2.example and so on, so that a changed
  // password does not carry into later cases.
  int server = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string host = "password" + std::to_string(++server) + ".example";
    servers.addServer(host, kPort, {"admin:" + kPassword + ":admin", "jo:jo-Pw:user"});
    servers.setFaults(host, kPort, c.faults);
    CommanderRequest request(host, kPort, "0", logFile());
    const pid_t pool = poolOf(request.started());
    ASSERT_GT(pool, 0);
    // Without this login, the prompts and the account's level would not match the case, so the
    // case stops here.
    ASSERT_EQ(request.login(c.account, c.password), (json{{"reachable", 1}, {"loggedIn", 1}}));
    const std::string before = servers.transcript(host, kPort);
    // system adds --system="1". For example, user admin without system gives passwd
    // --username="admin".
    const std::string line = "passwd --username=\"" + c.user + "\"" + (c.system ? " --system=\"1\"" : "");
    CommanderRequest::Arguments arguments = {{"userchangepasswordcommand", line}, {"newpassword", c.fresh}};
    if (!c.current.empty()) arguments.emplace_back("currentpassword", c.current);
    // passwordChangeCommand picks the sequence by whether the logged-in account is admin. Status
    // is 1 even when the server refuses, since the refusal line is the result.
    EXPECT_EQ(request.exec(ServerCommandTable::passwordChangeCommand(c.account == "admin"), arguments),
              (json{{"status", 1}}));
    // Only what was sent after the login is compared: the command line, then the prompt answers.
    EXPECT_EQ(servers.transcript(host, kPort).substr(before.size()), line + "\n" + c.answers);
    EXPECT_EQ(request.getResult(), (json{{"result", c.result}}));
    // nop answering status 1 shows that the connection stayed in step, even after refusals and
    // prompts without a line end.
    EXPECT_EQ(request.exec("nop"), (json{{"status", 1}}));
    EXPECT_EQ(request.exec("bye"), (json{{"status", 1}}));
    EXPECT_TRUE(waitForPoolEnd(pool));
    EXPECT_EQ(request.end(), 0);

    // The server keeps the new password exactly when it changed.
    const std::string accounts = tree.readFile("var/vq-standin/" + host + "_" + kPort + "/accounts");
    // The accounts file holds name:password: records, so the new password is found exactly when
    // the change took effect.
    EXPECT_EQ(accounts.find(c.user + ":" + c.fresh + ":") != std::string::npos, c.changed) << accounts;
  }
  const std::string log = consoleLog();
  // Old, new and wrong passwords alike must be absent from the shared log.
  for (const std::string& password : {kPassword, std::string("jo-Pw"), std::string("admin-new-Pw"),
                                      std::string("jo-new-Pw"), std::string("wrong-Pw")})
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
  // A null entry means no table name begins the given name. This covers the empty name, a mere
  // prefix of table names such as "node", and case differences such as "Nop". "byebye" finds bye.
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
        // For distinct a and b, a must never begin b. Otherwise a name starting with b's name
        // would also start with a's name, and the first entry in table order would win.
        EXPECT_FALSE(b.name.starts_with(a.name)) << a.name << " / " << b.name;
      }
}

}  // namespace
