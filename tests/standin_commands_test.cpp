// The stand-in server's command table: every command line the console
// sends, answered with the reply codes its reply sequence awaits, and the
// refusals of a real server.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/StandinDialogue.h"

namespace {

using namespace testsupport;
using Lines = std::vector<std::string>;
using Codes = std::vector<std::string>;
using Columns = std::vector<std::string>;

// The seeded sessions of the default server: id, user and status.
struct SeededSession {
  // Filled by SetUp from the first, third and sixth '|'-separated fields of each record in the
  // sessions file; sessionOf matches on user and status and hands back id.
  std::string id, user, status;
};

// Gives each test a TestTree holding the seeded server vq.example, a StandinServers over that
// tree, and the seeded sessions, so cases can name a session by its user and status instead of by
// its id.
class StandinCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    addSeededServer(tree, "vq.example");
    // One login as vqadmin that sends only nop runs before the sessions file is read; its answer
    // is not kept.
    converse(servers, "vq.example", "vqadmin", "vqadmin123", {"nop"});
    // The whole sessions file is read at once and then walked line by line.
    std::istringstream records(tree.readFile(standinFile("vq.example", "22", "sessions")));
    for (std::string line; std::getline(records, line);) {
      // Blank lines and lines starting with '#' are not records.
      if (line.empty() || line[0] == '#') continue;
      std::vector<std::string> fields;
      std::istringstream split(line);
      // getline on '|' keeps an empty field between two adjacent bars, so field positions stay
      // fixed even when a value is empty.
      for (std::string field; std::getline(split, field, '|');) fields.push_back(field);
      // at() throws std::out_of_range when a record has fewer than six fields, so a short record
      // stops SetUp instead of reading past the vector.
      sessions.push_back({fields.at(0), fields.at(2), fields.at(5)});
    }
  }

  // Returns the id of the first seeded session with both this user and this status.
  std::string sessionOf(const std::string& user, const std::string& status) const {
    for (const SeededSession& s : sessions)
      if (s.user == user && s.status == status) return s.id;
    // A missing session is a non-fatal failure, and the empty id that follows still lets the case
    // run, so the commands that use it are refused as well.
    ADD_FAILURE() << "no seeded session of " << user << " with status " << status;
    return "";
  }

  // Joins eight of the server's files, each under a "name:" header, so two snapshots differ
  // whenever any of them changes, and the difference shows which file changed.
  std::string state() const {
    std::string all;
    for (const char* file : {"accounts", "users", "nodes", "sessions", "messages", "rules", "configuration",
                             "node-configuration"})
      all += std::string(file) + ":\n" + tree.readFile(standinFile("vq.example", "22", file));
    return all;
  }

  TestTree tree;
  // Members are built in declaration order, so tree must stay declared before servers, which is
  // built from it.
  StandinServers servers{tree};
  std::vector<SeededSession> sessions;
};

// Each case gets a fresh seeded server named caseN.example, so what one case adds, deletes or
// disables cannot change the answer of the next.
TEST_F(StandinCommandsTest, AnswersEveryCommandLineWithTheRepliesItsSequenceAwaits) {
  struct Case {
    std::string account;
    // The command line first, then the lines typed at its dialogue prompts, such as passwords, in
    // order.
    Lines lines;
    // The reply codes expected in the answer, in order; an empty list means the answer carries
    // none, as with nop, suspend and terminate.
    Codes codes;
    Columns columns;  // of the reply table, when there is one
  };
  // Alice's running session, the target of suspend, terminate, message and getlog.
  const std::string running = sessionOf("alice", "Running");
  const Columns users = {"Username", "User ID", "Group ID", "Home directory", "Default shell", "Gecos",
                         "Expire",   "VQ Password", "VQ User", "Access"};
  const Columns history = {"Session ID", "Display", "Username", "Remote IP", "Date", "Status", "Node", "Type",
                           "Options", "Screensize"};
  const Columns rules = {"User", "Class", "Type", "Value"};
  // Kept byte for byte, with two blanks before --timestamp and an empty timestamp, since each case
  // gives its line exactly as it is sent.
  const std::string image = "getstat --what=\"image\" --context=\"cpu\" --timeframe=\"hourly\" "
                            "--hostnode=\"localhost\"  --timestamp=\"\"";
  // The adduser cases show how options trim the sequence: with --system="1" the answer holds 309,
  // 307, 304, 900, 102, 102, 100; adding --nohome drops 304; --system="0" drops 307 too. In
  // passwd, 114 only shows up for alice, who sends her old password alice123 first.
  const Case cases[] = {
      {"vqadmin", {"userlevel"}, {"135"}, {}},
      {"vqadmin", {"nop"}, {}, {}},
      {"vqadmin", {"nodelist"}, {"104"}, {"Node", "Connection", "Status"}},
      {"vqadmin", {"nodeadd --host=\"node9.example\" --port=\"4000\" --connection=\"vq\""}, {"100"}, {}},
      {"vqadmin", {"nodestart --node=\"node2.example:4000\""}, {"100"}, {}},
      {"vqadmin", {"nodestop --node=\"node1.example:4000\""}, {"100"}, {}},
      {"vqadmin", {"nodedel --node=\"node3.example:22\""}, {"100"}, {}},
      {"vqadmin", {"userlist"}, {"149"}, users},
      {"vqadmin", {"userlist --username=\"alice\""}, {"149"}, users},
      {"vqadmin", {"rulelist --user=\"alice\""}, {}, rules},
      {"vqadmin", {"rulelist --system"}, {}, rules},
      {"vqadmin", {"rulelist --user=\"__system__\""}, {}, rules},
      {"vqadmin", {"ruleadd --user=\"alice\" --service=\"media\" --value=\"no\" "}, {"100"}, {}},
      {"vqadmin", {"ruleadd --user=\"__system__\" --session=\"unix-script\" --value=\"0\" "}, {"100"}, {}},
      {"vqadmin", {"ruleadd --user=\"VQ System\" --service=\"media\" --value=\"no\" "}, {"100"}, {}},
      {"vqadmin", {"rulelist --user=\"VQ System\""}, {}, rules},
      {"vqadmin", {"ruledel --user=\"VQ System\" "}, {"100"}, {}},
      {"vqadmin", {"ruledel --user=\"carol\" "}, {"100"}, {}},
      {"vqadmin", {"adduser --username=\"newbie\" --system=\"1\"", "pw-123", "pw-123"},
       {"309", "307", "304", "900", "102", "102", "100"}, {}},
      {"vqadmin", {"adduser --username=\"newbie\" --system=\"1\" --nohome=\"1\"", "pw-123", "pw-123"},
       {"309", "307", "900", "102", "102", "100"}, {}},
      {"vqadmin", {"adduser --username=\"newbie\" --system=\"0\" --nohome=\"1\"", "pw-123", "pw-123"},
       {"309", "900", "102", "102", "100"}, {}},
      {"vqadmin", {"adduser --username=\"dave\" --system=\"0\"", "pw-123", "pw-123"},
       {"309", "900", "102", "102", "100"}, {}},
      {"vqadmin", {"deleteuser --username=\"frank\"  "}, {"100"}, {}},
      {"vqadmin", {"deleteuser --username=\"grace\"   --system=\"1\"  --home=\"1\" "}, {"100"}, {}},
      {"vqadmin", {"deleteuser --username=\"heidi\"   --system=\"1\"  --systemButRetainPassword "}, {"100"}, {}},
      {"vqadmin", {"enableuser --username=\"bob\""}, {"100"}, {}},
      {"vqadmin", {"disableuser --username=\"ivan\""}, {"100"}, {}},
      {"vqadmin", {"passwd --username=\"judy\"", "new-pw1", "new-pw1"}, {"113", "102", "102", "100"}, {}},
      {"vqadmin", {"passwd --username=\"judy\" --system=\"1\"", "new-pw1", "new-pw1"},
       {"113", "155", "102", "102", "100"}, {}},
      {"alice", {"passwd --username=\"alice\"", "alice123", "new-pw1", "new-pw1"},
       {"113", "114", "102", "102", "102", "100"}, {}},
      {"alice", {"passwd --username=\"alice\" --system=\"1\"", "alice123", "new-pw1", "new-pw1"},
       {"113", "114", "155", "102", "102", "102", "100"}, {}},
      {"vqadmin", {"history"}, {}, history},
      {"vqadmin", {"history --status=\"Running\" "}, {}, history},
      {"alice", {"history"}, {}, history},
      {"vqadmin", {"suspend --sessionid=\"" + running + "\""}, {}, {}},
      {"vqadmin", {"terminate --sessionid=\"" + running + "\""}, {}, {}},
      {"alice", {"suspend --sessionid=\"" + running + "\""}, {}, {}},
      {"vqadmin", {image}, {"310"}, {}},
      {"vqadmin", {"broadcast --message=\"Server restarts at noon\" "}, {"126"}, {}},
      {"vqadmin", {"message --sessionid=\"" + running + "\" --message=\"hi\" "}, {"127"}, {}},
      {"vqadmin", {"configure --action=\"listkeys\" "}, {"308"}, {"Key", "Style", "Default"}},
      {"vqadmin", {"configure --action=\"listkeyvalues\" "}, {"308"}, {"Key", "Value"}},
      {"vqadmin", {"configure --action=\"listkeydescriptions\" "}, {"308"}, {"Key", "Description"}},
      {"vqadmin", {"configure --action=\"getdefaultkeyvalue\" --key=\"LogLevel\" "}, {"308"}, {"Key", "Value"}},
      {"vqadmin", {"configure --action=\"nodelistkeyvalues\" "}, {"308"}, {"Key", "Value"}},
      {"vqadmin", {"configure --action=\"nodelistkeydescriptions\" "}, {"308"}, {"Key", "Description"}},
      {"vqadmin", {"configure --action=\"setkeyvalue\" --key=\"LogLevel\" --value=\"debug\" "}, {"100"}, {}},
      {"alice", {"configure --action=\"listkeyvalues\" "}, {"308"}, {"Key", "Value"}},
      {"vqadmin", {"getlog --sessionid=\"" + running + "\" --type=\"session\" "}, {"136"}, {}},
      {"vqadmin", {"getlog --sessionid=\"" + running + "\" --type=\"stats\"  --level=\"partial\" "}, {"136"}, {}},
      {"vqadmin", {"getlog --sessionid=\"" + running + "\" --type=\"stats\"  --level=\"complete\" "}, {"136"}, {}},
      {"vqadmin", {"getlog --sessionid=\"" + running + "\" --type=\"errors\" "}, {"136"}, {}},
      {"alice", {"getlog --sessionid=\"" + running + "\" --type=\"options\" "}, {"136"}, {}},
  };
  // Counts cases to name their hosts: the first case runs on case1.example, the fourth on
  // case4.example.
  int server = 0;
  for (const Case& c : cases) {
    // The trace names the account and the command line, which is enough to tell the cases apart.
    SCOPED_TRACE(c.account + ": " + c.lines.front());
    std::string host = "case" + std::to_string(++server) + ".example";
    addSeededServer(tree, host);
    // Every account's password is its name plus "123", e.g. vqadmin123.
    std::vector<std::string> answers = converse(servers, host, c.account, c.account + "123", c.lines);
    // A command with dialogue lines still yields one answer; the replies to its password lines are
    // part of that answer.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(replyCodes(answers[0]), c.codes) << answers[0];
    // Cases without a reply table stop after the codes check.
    if (c.columns.empty()) continue;
    ReplyTable table = readReplyTable(answers[0]);
    EXPECT_EQ(table.columns, c.columns) << answers[0];
    EXPECT_FALSE(table.rows.empty());
    // A table must have rows and must not be followed by a blank line before the prompt.
    EXPECT_EQ(table.blankRows, 0) << "a line between the rows and the prompt:\n" << answers[0];
  }
}

// All cases run on the one vq.example server, so a refusal that still changed a file would show up
// in the state compared at the end.
TEST_F(StandinCommandsTest, RefusesWhatARealServerRefusesAndChangesNothing) {
  struct Case {
    std::string account;
    Lines lines;
    // Compared only with the last code, since a dialogue can first reply 309 or 102 before it
    // fails.
    std::string code;  // of the last reply line
    // Searched for as a substring of the whole answer.
    std::string text;  // found in the answer
    // Passed to setFaults; the "deny ..." values make the server refuse that command.
    const char* faults = "";  // of the server
  };
  // A finished session, which suspend, terminate, message and stats logs must refuse.
  const std::string finished = sessionOf("alice", "Finished");
  // Belongs to vqadmin, so alice may not suspend it.
  const std::string othersRunning = sessionOf("vqadmin", "Running");
  // Builds a setkeyvalue line that ends in a blank, as the other configure lines do.
  auto set = [](const std::string& key, const std::string& value) {
    return "configure --action=\"setkeyvalue\" --key=\"" + key + "\" --value=\"" + value + "\" ";
  };
  // Builds a getstat image line like the one in the first test, with the timeframe and node left
  // open.
  auto image = [](const std::string& timeframe, const std::string& node) {
    return "getstat --what=\"image\" --context=\"cpu\" --timeframe=\"" + timeframe + "\" --hostnode=\"" + node +
           "\"  --timestamp=\"\"";
  };
  // The reason shared by every refusal that depends on the account's rights.
  const std::string denied = "permission denied";
  // Quoting example: the first escape case sends --username="x9\" --system="0"; the backslash
  // makes the next quote part of the value, which therefore reads x9" --system= and closes just
  // before 0, and since 0 is no blank the option is refused. In the next case the escaped quote
  // leaves the value unclosed at the end of the line.
  const Case cases[] = {
      {"vqadmin", {"userlist --username=\"nobody\""}, "500", "unknown user 'nobody'"},
      {"vqadmin", {"adduser --username=\"alice\" --system=\"0\""}, "500", "user 'alice' already exists"},
      {"vqadmin", {"adduser --username=\"dave\" --system=\"1\""}, "500", "user 'dave' already exists"},
      {"vqadmin", {"adduser --username=\"bad name\" --system=\"0\""}, "500", "invalid user name 'bad name'"},
      {"vqadmin", {"adduser --username=\"zoe\" --system=\"0\"", "pw-one", "pw-two"}, "500", "passwords do not match"},
      {"vqadmin", {"deleteuser --username=\"nobody\" "}, "500", "unknown user 'nobody'"},
      {"vqadmin", {"deleteuser --username=\"vqadmin\" "}, "500", "logged in with"},
      {"vqadmin", {"deleteuser --username=\"carol\"   --system=\"1\"  --systemButRetainPassword "}, "500",
       "has no system account"},
      {"vqadmin", {"deleteuser --username=\"dave\" "}, "500", "not a VQ user"},
      {"vqadmin", {"enableuser --username=\"alice\""}, "500", "already enabled"},
      {"vqadmin", {"disableuser --username=\"bob\""}, "500", "already disabled"},
      {"vqadmin", {"enableuser --username=\"nobody\""}, "500", "unknown user"},
      {"vqadmin", {"passwd --username=\"nobody\""}, "500", "unknown user"},
      {"vqadmin", {"passwd --username=\"bob\""}, "500", "user 'bob' is disabled"},
      {"vqadmin", {"passwd --username=\"carol\" --system=\"1\""}, "500", "has no system account"},
      {"vqadmin", {"nodeadd --host=\"node1.example\" --port=\"4000\" --connection=\"vq\""}, "500",
       "Node already exist"},
      {"vqadmin", {"nodeadd --host=\"node9.example\" --port=\"99999\" --connection=\"vq\""}, "500",
       "Port: 99999 is not valid"},
      {"vqadmin", {"nodestart --node=\"nowhere:1\""}, "500", "Cannot found node: nowhere:1"},
      {"vqadmin", {"nodestart --node=\"node1.example:4000\""}, "500", "Node: node1.example:4000 is already running"},
      {"vqadmin", {"nodestop --node=\"node2.example:4000\""}, "500", "Node: node2.example:4000 is already stopped"},
      {"vqadmin", {"nodedel --node=\"node1.example:4000\""}, "500", "Node is set for user restrictions"},
      {"vqadmin", {"nodedel"}, "500", "missing option '--node'"},
      {"vqadmin", {"nodedel --node=\"\""}, "500", "option '--node' is empty"},
      {"vqadmin", {"nodestart --node=\"\""}, "500", "option '--node' is empty"},
      {"vqadmin", {"nodestop --node=\"\""}, "500", "option '--node' is empty"},
      {"vqadmin", {"passwd --username=\"\""}, "500", "option '--username' is empty"},
      {"vqadmin", {"enableuser --username=\"\""}, "500", "option '--username' is empty"},
      {"vqadmin", {"deleteuser --username=\"\" "}, "500", "option '--username' is empty"},
      {"vqadmin", {"userlist --username=\"\""}, "500", "option '--username' is empty"},
      // Values are read with the usual quoting: a backslash before a double
      // quote or a backslash escapes it, any other stays.
      {"vqadmin", {"adduser --username=\"x9\\\" --system=\"0\""}, "500", "no blank after option '--username'"},
      {"vqadmin", {"enableuser --username=\"x9\\\""}, "500", "needs a value between double quotes"},
      {"vqadmin", {"userlist --username=\"a\\\"b\""}, "500", "unknown user 'a\"b'"},
      {"vqadmin", {"userlist --username=\"a\\\\\""}, "500", "unknown user 'a\\'"},
      {"vqadmin", {"userlist --username=\"a\\b\""}, "500", "unknown user 'a\\b'"},
      {"vqadmin", {"suspend --sessionid=\"" + finished + "\""}, "500", "is not running"},
      {"vqadmin", {"terminate --sessionid=\"" + finished + "\""}, "500", "has already ended"},
      {"vqadmin", {"terminate --sessionid=\"nosuch\""}, "500", "unknown session 'nosuch'"},
      {"vqadmin", {"message --sessionid=\"" + finished + "\" --message=\"hi\" "}, "500", "cannot receive messages"},
      {"vqadmin", {"broadcast --message=\"\" "}, "500", "the message is empty"},
      {"vqadmin", {"getlog --sessionid=\"" + finished + "\" --type=\"stats\"  --level=\"partial\" "}, "500",
       "running sessions only"},
      {"vqadmin", {"getlog --sessionid=\"" + finished + "\" --type=\"bogus\" "}, "500", "unknown log type"},
      {"vqadmin", {"history --user=\"alice\""}, "500", "unknown option '--user'"},
      {"vqadmin", {"rulelist --user=\"nobody\""}, "553", "unknown user 'nobody'"},
      {"vqadmin", {"rulelist --user=\"VQ SYSTEM\""}, "553", "unknown user 'VQ SYSTEM'"},
      {"vqadmin", {"ruleadd --user=\"alice\" --session=\"teleport\" --value=\"yes\" "}, "500", "unknown session type"},
      {"vqadmin", {"ruleadd --user=\"alice\" --node=\"nowhere\" --value=\"yes\" "}, "500", "unknown node"},
      {"vqadmin", {"ruleadd --user=\"alice\" --feature=\"bandwidth\" --value=\"fast\" "}, "500", "bandwidth"},
      {"vqadmin", {"ruledel --user=\"nobody\" "}, "124", "unknown user 'nobody'"},
      {"vqadmin", {set("ServerVersion", "4.0")}, "500", "read-only"},
      {"vqadmin", {set("SSHDPort", "70000")}, "500", "does not suit"},
      {"vqadmin", {set("LogLevel", "verbose")}, "500", "does not suit"},
      {"vqadmin", {set("Administrators", "vqadmin,nobody")}, "500", "does not suit"},
      {"vqadmin", {set("GuestUserGroup", "")}, "500", "does not suit"},
      {"vqadmin", {set("NoSuchKey", "1")}, "500", "unknown key 'NoSuchKey'"},
      {"vqadmin", {"configure --action=\"getdefaultkeyvalue\" --key=\"NoSuchKey\" "}, "500", "unknown key"},
      {"vqadmin", {"configure --action=\"explode\" "}, "500", "unknown action"},
      {"vqadmin", {image("xdailyx", "localhost")}, "593", "Unavailable data for context 'cpu'"},
      {"vqadmin", {image("hourly", "node2.example")}, "593", "Unavailable data for context 'cpu'"},
      {"vqadmin", {image("hourly", "nowhere")}, "593", "Unavailable data for context 'cpu'"},
      {"vqadmin", {"frobnicate now"}, "500", "unknown command 'frobnicate'"},
      {"alice", {"adduser --username=\"zoe\" --system=\"0\""}, "500", denied},
      {"alice", {"deleteuser --username=\"bob\" "}, "500", denied},
      {"alice", {"enableuser --username=\"bob\""}, "500", denied},
      {"alice", {"disableuser --username=\"carol\""}, "500", denied},
      {"alice", {"passwd --username=\"carol\""}, "500", denied},
      {"alice", {"passwd --username=\"alice\"", "wrong-pw"}, "500", "authentication failure"},
      {"alice", {"nodeadd --host=\"node9.example\" --port=\"4000\" --connection=\"vq\""}, "500", denied},
      {"alice", {"nodestart --node=\"node2.example:4000\""}, "500", denied},
      {"alice", {"nodedel --node=\"node3.example:22\""}, "500", denied},
      {"alice", {"suspend --sessionid=\"" + othersRunning + "\""}, "500", denied},
      {"alice", {"broadcast --message=\"hi\" "}, "500", denied},
      {"alice", {set("LogLevel", "debug")}, "500", denied},
      {"alice", {"rulelist --user=\"alice\""}, "553", denied},
      {"alice", {"ruleadd --user=\"alice\" --service=\"media\" --value=\"yes\" "}, "500", denied},
      {"alice", {"ruledel --user=\"alice\" "}, "124", denied},
      // A command the fault mode refuses is not carried out.
      {"vqadmin", {"deleteuser --username=\"carol\"   "}, "500", denied, "deny deleteuser\n"},
      {"vqadmin", {"disableuser --username=\"alice\""}, "500", denied, "deny disableuser\n"},
  };
  // Snapshot taken before any refused command runs.
  const std::string before = state();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.account + ": " + c.lines.front());
    // Set on every case, so a case with no faults clears the deny mode left by an earlier one.
    servers.setFaults("vq.example", "22", c.faults);
    std::vector<std::string> answers = converse(servers, "vq.example", c.account, c.account + "123", c.lines);
    ASSERT_EQ(answers.size(), 1u);
    Codes codes = replyCodes(answers[0]);
    // Asserted so that codes.back() is never called on an empty list.
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), c.code) << answers[0];
    EXPECT_NE(answers[0].find(c.text), std::string::npos) << answers[0];
    // Every refusal carries "ERROR: " besides its own text, whatever its code is: 500, 553, 593 or
    // 124.
    EXPECT_NE(answers[0].find("ERROR: "), std::string::npos) << answers[0];
  }
  // No refused command, including those refused by the fault mode, may have changed any of the
  // eight files.
  EXPECT_EQ(state(), before);
}

}  // namespace

namespace {

TEST_F(StandinCommandsTest, KeysWithoutADefaultAndAVersionOneServer) {
  const std::string file = standinFile("vq.example", "22", "configuration");
  // Appended after the seeded records, so it becomes the last row of the listkeys table.
  tree.writeFile(file, tree.readFile(file) + "Motd|string|(none)|Hello|Greeting shown at login\n");
  std::vector<std::string> answers =
      converse(servers, "vq.example", "vqadmin", "vqadmin123",
               {"configure --action=\"listkeys\" ", "configure --action=\"getdefaultkeyvalue\" --key=\"Motd\" ",
                "configure --action=\"getdefaultkeyvalue\" --key=\"AdminEmail\" "});
  // None of these commands has a dialogue, so each line gets its own answer.
  ASSERT_EQ(answers.size(), 3u);
  const ReplyTable keys = readReplyTable(answers[0]);
  ASSERT_FALSE(keys.rows.empty());
  // Depends on listkeys keeping the order of the file.
  EXPECT_EQ(keys.rows.back().at("Key"), "Motd");
  // The (none) default field is listed as an empty Default.
  EXPECT_EQ(keys.rows.back().at("Default"), "");
  // No default: a table without rows; an empty default: a row with it.
  EXPECT_EQ(replyCodes(answers[1]), Codes{"308"});
  EXPECT_TRUE(readReplyTable(answers[1]).rows.empty());
  // AdminEmail is an existing key whose default is empty, so it gets a row with an empty value.
  ASSERT_EQ(readReplyTable(answers[2]).rows.size(), 1u);
  EXPECT_EQ(readReplyTable(answers[2]).rows[0].at("Value"), "");

  // A version 1 server knows no profile rules, no defaults and no nodes'
  // keys; the rest of the configuration it knows.
  tree.writeFile(standinFile("vq.example", "22", "version"), "Version 1.5.0\n");
  // Covers the rule commands, the default lookup and both node-key listings.
  const Lines unknown = {"rulelist --user=\"alice\"", "ruleadd --user=\"alice\" --service=\"media\" --value=\"yes\" ",
                         "ruledel --user=\"alice\" ", "configure --action=\"getdefaultkeyvalue\" --key=\"SSHDPort\" ",
                         "configure --action=\"nodelistkeyvalues\" ", "configure --action=\"nodelistkeydescriptions\" "};
  // The version change takes effect on the next conversation with the same server.
  answers = converse(servers, "vq.example", "vqadmin", "vqadmin123", unknown);
  ASSERT_EQ(answers.size(), unknown.size());
  for (std::size_t i = 0; i < unknown.size(); ++i) {
    // Each of these lines is answered with only code 500 and an "ERROR: unknown " text.
    EXPECT_EQ(replyCodes(answers[i]), Codes{"500"}) << unknown[i];
    EXPECT_NE(answers[i].find("ERROR: unknown "), std::string::npos) << answers[i];
  }
  // The rest of the configuration still answers on version 1.
  answers = converse(servers, "vq.example", "vqadmin", "vqadmin123", {"configure --action=\"listkeyvalues\" "});
  // at(0) fails with an exception, not undefined behaviour, if no answer comes back.
  EXPECT_EQ(replyCodes(answers.at(0)), Codes{"308"});
}

}  // namespace
