// The stand-in server's state: the default seed of a new server, tables
// that read back as the console reads them, operations that change what
// later connections see, and logins that follow the accounts.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <thread>

#include "tests/support/StandinDialogue.h"

namespace {

using namespace testsupport;
using Lines = std::vector<std::string>;
using Row = std::map<std::string, std::string>;

class StandinStateTest : public ::testing::Test {
 protected:
  void SetUp() override { addSeededServer(tree, "vq.example"); }

  // One command of the administrator, in a connection of its own.
  std::string admin(const Lines& lines) { return ask("vqadmin", "vqadmin123", lines); }
  // Returns only the last answer of the conversation, or "" when there is none. Password lines
  // after adduser or passwd do not add answers of their own; the operations test asserts one
  // answer for three lines.
  std::string ask(const std::string& account, const std::string& password, const Lines& lines) {
    std::vector<std::string> answers = converse(servers, "vq.example", account, password, lines);
    return answers.empty() ? "" : answers.back();
  }

  // The records of a state file, fields split at "|".
  std::vector<std::vector<std::string>> records(const std::string& file) const {
    // Blank lines and '#' lines are skipped. Appending "|" before splitting keeps a trailing empty
    // field, so "x|" yields {"x", ""} instead of {"x"}.
    std::vector<std::vector<std::string>> result;
    std::istringstream lines(tree.readFile(standinFile("vq.example", "22", file)));
    for (std::string line; std::getline(lines, line);) {
      if (line.empty() || line[0] == '#') continue;
      std::vector<std::string> fields;
      std::istringstream split(line + "|");
      for (std::string field; std::getline(split, field, '|');) fields.push_back(field);
      result.push_back(fields);
    }
    return result;
  }

  // Returns the first matching row, as a pointer into table.rows that is valid only while the
  // table lives. row.at throws if a row lacks the column, which errors the test instead of failing
  // it.
  static const Row* findRow(const ReplyTable& table, const std::string& column, const std::string& key) {
    for (const Row& row : table.rows)
      if (row.at(column) == key) return &row;
    return nullptr;
  }

  TestTree tree;
  StandinServers servers{tree};
};

// The seed must cover four kinds of user and all sixteen session statuses. It must also hold more
// than a page of users, several pages of alice's sessions, at least three nodes, and the main
// switches set to "1".
TEST_F(StandinStateTest, ANewServerStartsFromARealisticSeed) {
  ReplyTable users = readReplyTable(admin({"userlist"}));
  std::set<std::string> kinds;
  for (const Row& user : users.rows) {
    // A user can land in more than one kind. The set only records that each kind occurs somewhere.
    if (user.at("User ID") == "na") kinds.insert("without system account");
    if (user.at("Access") == "disabled") kinds.insert("disabled");
    if (user.at("Access") == "enabled" && user.at("VQ User") == "yes") kinds.insert("enabled");
    if (user.at("VQ User") == "no" && user.at("Access") == "na") kinds.insert("system only");
  }
  EXPECT_EQ(kinds, (std::set<std::string>{"without system account", "disabled", "enabled", "system only"}));
  EXPECT_GT(users.rows.size(), 10u) << "more users than one page";

  ReplyTable history = readReplyTable(admin({"history"}));
  std::set<std::string> statuses;
  std::map<std::string, int> perUser;
  for (const Row& session : history.rows) {
    statuses.insert(session.at("Status"));
    ++perUser[session.at("Username")];
  }
  for (const char* status : {"Starting", "Connecting", "Reconnecting", "Reconnected", "Connected", "Running",
                             "Suspending", "Suspended", "Terminating", "Terminated", "Finished", "Exited",
                             "Failed", "Error", "Initial", "Suspended (?)"})
    EXPECT_EQ(statuses.count(status), 1u) << status;
  // operator[] inserts 0 for a missing user, so an absent alice fails here instead of throwing.
  EXPECT_GE(perUser["alice"], 30) << "several pages of one user's sessions";

  EXPECT_GE(readReplyTable(admin({"nodelist"})).rows.size(), 3u);
  ReplyTable values = readReplyTable(admin({"configure --action=\"listkeyvalues\" "}));
  for (const char* key : {"EnableUserDB", "EnablePasswordDB", "EnableUserProfile", "EnableLoadBalancing",
                          "EnableStatistics"})
    EXPECT_EQ(findRow(values, "Key", key) ? findRow(values, "Key", key)->at("Value") : "absent", "1") << key;
  EXPECT_FALSE(readReplyTable(admin({"configure --action=\"nodelistkeyvalues\" "})).rows.empty());
}

TEST_F(StandinStateTest, FilesThatExistAreKeptAndTheirAccountsBecomeUsers) {
  // This server gets its own accounts list. Its nodes file is written before the first connection,
  // and the test then expects exactly that single node back, not a seeded list.
  servers.addServer("own.example", "22", {"root:toor1:admin", "jo:a:b:user"});
  tree.writeFile(standinFile("own.example", "22", "nodes"), "# name|connection|status\nonly.example:22|ssh|running\n");
  std::vector<std::string> answers = converse(servers, "own.example", "root", "toor1", {"nodelist", "userlist"});
  ASSERT_EQ(answers.size(), 2u);
  ReplyTable nodes = readReplyTable(answers[0]);
  ASSERT_EQ(nodes.rows.size(), 1u);
  EXPECT_EQ(nodes.rows[0].at("Node"), "only.example:22");
  ReplyTable users = readReplyTable(answers[1]);
  for (const char* name : {"root", "jo"}) {
    const Row* user = findRow(users, "Username", name);
    ASSERT_TRUE(user) << name;
    EXPECT_EQ(user->at("VQ Password"), "yes");
  }
  // The accounts file must read back byte for byte as given to addServer.
  EXPECT_EQ(tree.readFile(standinFile("own.example", "22", "accounts")), "root:toor1:admin\njo:a:b:user\n");
}

TEST_F(StandinStateTest, TablesReadBackFieldForFieldAsTheConsoleReadsThem) {
  // The nop connection comes before any state file is read, so records reads the files as they
  // stand after a connection.
  admin({"nop"});
  struct Case {
    std::string line;
    std::string file;
    // The configuration file serves three commands with different columns: listkeys uses fields
    // 0–2, listkeyvalues fields 0 and 3, and listkeydescriptions fields 0 and 4.
    std::vector<std::pair<std::string, int>> columns;  // heading and field of the file
  };
  const Case cases[] = {
      {"history", "sessions",
       {{"Session ID", 0}, {"Display", 1}, {"Username", 2}, {"Remote IP", 3}, {"Date", 4}, {"Status", 5},
        {"Node", 6}, {"Type", 7}, {"Options", 8}, {"Screensize", 9}}},
      {"userlist", "users",
       {{"Username", 0}, {"User ID", 1}, {"Group ID", 2}, {"Gecos", 3}, {"Home directory", 4},
        {"Default shell", 5}, {"Expire", 6}, {"VQ User", 7}, {"Access", 8}}},
      {"nodelist", "nodes", {{"Node", 0}, {"Connection", 1}, {"Status", 2}}},
      {"configure --action=\"listkeys\" ", "configuration", {{"Key", 0}, {"Style", 1}, {"Default", 2}}},
      {"configure --action=\"listkeyvalues\" ", "configuration", {{"Key", 0}, {"Value", 3}}},
      {"configure --action=\"listkeydescriptions\" ", "configuration", {{"Key", 0}, {"Description", 4}}},
      {"configure --action=\"nodelistkeyvalues\" ", "node-configuration", {{"Key", 0}, {"Value", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ReplyTable table = readReplyTable(admin({c.line}));
    std::vector<std::vector<std::string>> expected = records(c.file);
    // Rows are compared by index, so the table must list records in file order as well as in equal
    // number.
    ASSERT_EQ(table.rows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
      for (const auto& [heading, field] : c.columns) EXPECT_EQ(table.rows[i].at(heading), expected[i].at(field)) << heading;
  }
}

TEST_F(StandinStateTest, OperationsChangeWhatLaterConnectionsSee) {
  struct Case {
    const char* name;
    Lines change;
    std::string check;
    std::string keyColumn, key;
    std::string column, value;  // value "" : the row is gone
  };
  admin({"nop"});
  std::string running;
  // The first Running id from vq.example is reused on the freshly seeded stateN hosts. The session
  // cases therefore expect every seed to hold this session.
  for (const auto& record : records("sessions"))
    if (record.at(5) == "Running" && running.empty()) running = record.at(0);
  const std::string userlist = "userlist", nodelist = "nodelist", history = "history";
  const std::string values = "configure --action=\"listkeyvalues\" ", rules = "rulelist --user=\"alice\"";
  const Case cases[] = {
      {"user without system account", {"adduser --username=\"zoe\" --system=\"0\" --nohome=\"1\"", "zoe-pw1", "zoe-pw1"},
       userlist, "Username", "zoe", "User ID", "na"},
      {"user with system account", {"adduser --username=\"zoe\" --system=\"1\"", "zoe-pw1", "zoe-pw1"},
       userlist, "Username", "zoe", "Home directory", "/home/zoe"},
      {"system user joins VQ", {"adduser --username=\"dave\" --system=\"0\"", "dave-pw1", "dave-pw1"},
       userlist, "Username", "dave", "VQ Password", "yes"},
      {"disabled", {"disableuser --username=\"alice\""}, userlist, "Username", "alice", "Access", "disabled"},
      {"enabled", {"enableuser --username=\"bob\""}, userlist, "Username", "bob", "Access", "enabled"},
      {"removed from VQ", {"deleteuser --username=\"alice\"  "}, userlist, "Username", "alice", "VQ User", "no"},
      {"no access outside VQ", {"deleteuser --username=\"alice\"  "}, userlist, "Username", "alice", "Access", "na"},
      {"VQ-only user removed", {"deleteuser --username=\"carol\"  "}, userlist, "Username", "carol", "", ""},
      {"removed from the system", {"deleteuser --username=\"grace\"   --system=\"1\"  --home=\"1\" "}, userlist,
       "Username", "grace", "", ""},
      {"system account removed", {"deleteuser --username=\"heidi\"   --system=\"1\"  --systemButRetainPassword "},
       userlist, "Username", "heidi", "User ID", "na"},
      {"node added", {"nodeadd --host=\"node9.example\" --port=\"4000\" --connection=\"ssh\""}, nodelist, "Node",
       "node9.example:4000", "Connection", "ssh"},
      {"node started", {"nodestart --node=\"node2.example:4000\""}, nodelist, "Node", "node2.example:4000",
       "Status", "running"},
      {"node stopped", {"nodestop --node=\"node1.example:4000\""}, nodelist, "Node", "node1.example:4000", "Status",
       "stopped"},
      {"node deleted", {"nodedel --node=\"node3.example:22\""}, nodelist, "Node", "node3.example:22", "", ""},
      {"session suspended", {"suspend --sessionid=\"" + running + "\""}, history, "Session ID", running, "Status",
       "Suspended"},
      {"session terminated", {"terminate --sessionid=\"" + running + "\""}, history, "Session ID", running,
       "Status", "Terminated"},
      {"no longer running", {"suspend --sessionid=\"" + running + "\""}, "history --status=\"Running\" ",
       "Session ID", running, "", ""},
      {"rule added", {"ruleadd --user=\"alice\" --service=\"media\" --value=\"no\" "}, rules, "Type", "media",
       "Value", "no"},
      {"rule replaced", {"ruleadd --user=\"alice\" --feature=\"bandwidth\" --value=\"0\" "}, rules, "Type",
       "bandwidth", "Value", "0"},
      {"profile deleted", {"ruledel --user=\"alice\" "}, rules, "Type", "unix-kde", "", ""},
      {"system rule added under the editor's name",
       {"ruleadd --user=\"VQ System\" --service=\"media\" --value=\"no\" "}, "rulelist --system", "Type", "media",
       "Value", "no"},
      {"system profile deleted under the editor's name", {"ruledel --user=\"VQ System\" "}, "rulelist --system",
       "Type", "vnc", "", ""},
      {"key set", {"configure --action=\"setkeyvalue\" --key=\"LogLevel\" --value=\"debug\" "}, values, "Key",
       "LogLevel", "Value", "debug"},
      {"default restored", {"configure --action=\"setkeyvalue\" --key=\"UserSessionLimit\" --value=\"0\" "}, values,
       "Key", "UserSessionLimit", "Value", "0"},
  };
  // Each case runs on a new host, state1.example, state2.example and so on. Changes never
  // accumulate, so "removed from VQ" and "no access outside VQ" can both delete alice.
  int server = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string host = "state" + std::to_string(++server) + ".example";
    addSeededServer(tree, host);
    std::vector<std::string> changed = converse(servers, host, "vqadmin", "vqadmin123", c.change);
    ASSERT_EQ(changed.size(), 1u);
    // The change must give exactly one answer with no "ERROR" in it.
    EXPECT_EQ(changed[0].find("ERROR"), std::string::npos) << changed[0];
    std::vector<std::string> seen = converse(servers, host, "vqadmin", "vqadmin123", {c.check});
    ASSERT_EQ(seen.size(), 1u);
    ReplyTable table = readReplyTable(seen[0]);
    const Row* row = findRow(table, c.keyColumn, c.key);
    // An empty expected value means the row must be gone. continue skips the column check, which
    // would have nothing to read.
    if (c.value.empty()) {
      EXPECT_FALSE(row) << seen[0];
      continue;
    }
    ASSERT_TRUE(row) << seen[0];
    EXPECT_EQ(row->at(c.column), c.value);
  }
}

TEST_F(StandinStateTest, LoginsFollowTheAccounts) {
  // "refused" means the login text lacked a 103 line. Otherwise the answer is cut from "Level: "
  // to its end, so "Level: user\n" includes the newline.
  auto level = [&](const std::string& account, const std::string& password) {
    Conversation conversation = talk(servers, "vq.example", account, password, {"userlevel"});
    if (conversation.login.find("VQ> 103 ") == std::string::npos) return std::string("refused");
    return conversation.answers.at(0).substr(conversation.answers.at(0).find("Level: "));
  };
  EXPECT_EQ(level("alice", "alice123"), "Level: user\n");
  EXPECT_EQ(level("bob", "bob123"), "refused") << "bob is disabled";
  EXPECT_EQ(level("dave", "dave123"), "refused") << "dave has no VQ password";

  // The steps below share one server and build on each other: zoe's later passwords depend on the
  // earlier changes, and bob is enabled before he is deleted.
  admin({"adduser --username=\"zoe\" --system=\"0\"", "zoe-pw1", "zoe-pw1"});
  EXPECT_EQ(level("zoe", "zoe-pw1"), "Level: user\n");

  admin({"passwd --username=\"zoe\"", "zoe-pw2", "zoe-pw2"});
  EXPECT_EQ(level("zoe", "zoe-pw1"), "refused");
  EXPECT_EQ(level("zoe", "zoe-pw2"), "Level: user\n");

  // A user changing her own password sends three lines (current, new, confirm), while the
  // administrator sends only new and confirm.
  ask("zoe", "zoe-pw2", {"passwd --username=\"zoe\"", "zoe-pw2", "zoe-pw3", "zoe-pw3"});
  EXPECT_EQ(level("zoe", "zoe-pw3"), "Level: user\n");
  ask("zoe", "zoe-pw3", {"passwd --username=\"zoe\"", "wrong", "zoe-pw4", "zoe-pw4"});
  // The attempt with the wrong current password is checked through the old password still working.
  EXPECT_EQ(level("zoe", "zoe-pw3"), "Level: user\n") << "a wrong current password changes nothing";

  admin({"disableuser --username=\"zoe\""});
  EXPECT_EQ(level("zoe", "zoe-pw3"), "refused");
  admin({"enableuser --username=\"bob\""});
  EXPECT_EQ(level("bob", "bob123"), "Level: user\n");
  admin({"deleteuser --username=\"bob\"  "});
  EXPECT_EQ(level("bob", "bob123"), "refused");
  EXPECT_EQ(level("vqadmin", "vqadmin123"), "Level: admin\n");
}

TEST_F(StandinStateTest, ConfigurationSwitchesDecideWhatTheServerGives) {
  auto set = [](const std::string& key, const std::string& value) {
    return "configure --action=\"setkeyvalue\" --key=\"" + key + "\" --value=\"" + value + "\" ";
  };
  const std::string image =
      "getstat --what=\"image\" --context=\"cpu\" --timeframe=\"hourly\" --hostnode=\"localhost\"  --timestamp=\"\"";
  // With profiles on, rulelist gives a table with no reply-code lines, and the image gives only
  // 310.
  EXPECT_EQ(replyCodes(admin({"rulelist --user=\"alice\""})), std::vector<std::string>{});
  EXPECT_EQ(replyCodes(admin({image})), std::vector<std::string>{"310"});

  // With both switches off, rulelist answers 553, ruleadd answers 500 and the image answers 593.
  // Only profiles are switched back on afterwards, so statistics stay off.
  admin({set("EnableUserProfile", "0")});
  admin({set("EnableStatistics", "0")});
  EXPECT_EQ(replyCodes(admin({"rulelist --user=\"alice\""})), std::vector<std::string>{"553"});
  EXPECT_EQ(replyCodes(admin({"ruleadd --user=\"alice\" --service=\"media\" --value=\"no\" "})),
            std::vector<std::string>{"500"});
  EXPECT_EQ(replyCodes(admin({image})), std::vector<std::string>{"593"});

  admin({set("EnableUserProfile", "1")});
  EXPECT_EQ(replyCodes(admin({"rulelist --user=\"alice\""})), std::vector<std::string>{});
}

TEST_F(StandinStateTest, MessagesReachTheSessionLogs) {
  admin({"nop"});
  std::string running, suspended;
  // The ids of the first Running session and the first Suspended session are taken from the
  // sessions file.
  for (const auto& record : records("sessions")) {
    if (record.at(5) == "Running" && running.empty()) running = record.at(0);
    if (record.at(5) == "Suspended" && suspended.empty()) suspended = record.at(0);
  }
  // The message holds "|", the field separator of the state files, and one backslash ("\\2" in
  // C++). The log must show both literally.
  admin({"broadcast --message=\"Maintenance at noon | back at 1\\2\" "});
  // Two ids joined by a comma address both sessions in one command.
  admin({"message --sessionid=\"" + running + "," + suspended + "\" --message=\"Please save your work\" "});
  for (const std::string& id : {running, suspended}) {
    std::string log = admin({"getlog --sessionid=\"" + id + "\" --type=\"session\" "});
    EXPECT_NE(log.find("Message: Maintenance at noon | back at 1\\2\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Message: Please save your work\n"), std::string::npos) << log;
  }
}

// Eight threads each add a system user and a rule over their own connection. Afterwards every user
// must exist with one rule and a distinct user id.
TEST_F(StandinStateTest, ParallelConnectionsLoseNoChange) {
  admin({"nop"});
  std::vector<std::thread> connections;
  for (int i = 0; i < 8; ++i)
    connections.emplace_back([this, i] {
      std::string name = "user" + std::to_string(i);
      converse(servers, "vq.example", "vqadmin", "vqadmin123",
               {"adduser --username=\"" + name + "\" --system=\"1\"", "pw-" + name, "pw-" + name,
                "ruleadd --user=\"" + name + "\" --service=\"media\" --value=\"no\" "});
    });
  // All threads are joined before any state is read back.
  for (std::thread& connection : connections) connection.join();
  ReplyTable users = readReplyTable(admin({"userlist"}));
  std::set<std::string> uids;
  for (int i = 0; i < 8; ++i) {
    const Row* user = findRow(users, "Username", "user" + std::to_string(i));
    ASSERT_TRUE(user) << i;
    uids.insert(user->at("User ID"));
    EXPECT_EQ(readReplyTable(admin({"rulelist --user=\"user" + std::to_string(i) + "\""})).rows.size(), 1u);
  }
  EXPECT_EQ(uids.size(), 8u) << "every new system account has a user id of its own";
}

}  // namespace
