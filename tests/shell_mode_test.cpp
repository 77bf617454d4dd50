// Shell mode through the real executable, and the shell quoting of the set-up road.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "startup/ShellMode.h"
#include "tests/support/CgiRunner.h"

namespace {

using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::TestTree;

const std::string kVersion = "VIVEREZID - Version 3.5.0-4\n\n";

const std::string kUsage =
    "Usage: vqmanager [Option]\n"
    "\n"
    "Options:\n"
    "\n"
    "--help\n"
    "\n"
    "  Show this message.\n"
    "\n"
    "--info\n"
    "\n"
    "  Show information about VQ Server Manager.\n"
    "\n"
    "--version\n"
    "\n"
    "  Show version of VQ Server Manager.\n"
    "\n"
    "--install\n"
    "\n"
    "  Run the VQ Server Manager install procedure to set\n"
    "  ownership and file permissions.\n"
    "\n"
    "--update\n"
    "\n"
    "  Run the VQ Server Manager update procedure to set\n"
    "  ownership and file permissions, included ownership\n"
    "  of the files accessed by the Apache user according\n"
    "  to the values set for ApacheUname and ApacheGname\n"
    "  in the manager configuration file.\n"
    "\n"
    "--uninstall\n"
    "\n"
    "  Run the VQ Server Manager uninstall procedure to make\n"
    "  a backup of vqmanager DBs and configuration files and\n"
    "  to restore ownership and file permissions.\n"
    "\n";

const std::string kWrong = "\nWrong Parameters!\n\n";

// An empty line, a product line and an empty line, the two fixed lines,
// then the guide's address and an empty line.
const std::regex kNotice(
    "\n[^\n]+\n\n"
    "The vqmanager is a Web application, not intended to be run on the\n"
    "command line. To install your VQ Server Manager, please refer to:\n"
    "[^\n]+\n\n");

// A stand-in for the product's set-up script: writes the number of its
// arguments and the arguments into record/args, says hello on standard
// output and exits with the status in record/status.
const char kStandInScript[] =
    "#!/bin/sh\n"
    "dir=$(dirname \"$0\")/../../record\n"
    "printf '%s:%s' \"$#\" \"$*\" > \"$dir/args\"\n"
    "echo 'set-up script ran'\n"
    "exit $(cat \"$dir/status\")\n";

RunResult runShell(const TestTree& tree, std::vector<std::string> args, bool asNobody = false) {
  RunOptions options;
  options.cgi = false;
  options.args = std::move(args);
  options.asNobody = asNobody;
  return testsupport::runViverezid(tree, options);
}

// A tree whose (empty) configuration file keeps the warning off standard error.
struct ShellTree : TestTree {
  ShellTree() { writeConfig(""); }
};

TEST(ShellMode, OptionsPrintTheirTextsOnStandardError) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{}, kVersion + kUsage},
      {{""}, kVersion + kUsage},
      {{"0"}, kVersion + kUsage},
      {{"--help"}, kVersion + kUsage},
      {{"my--helper"}, kVersion + kUsage},
      {{"--help", "--version"}, kVersion + kUsage},  // only the first argument counts
      {{"--version"}, kVersion},
      {{"--versions"}, kVersion},
      {{"--info--version"}, kVersion},  // --version is looked for before --info
      {{"-h"}, kWrong + kVersion + kUsage},
      {{"--inf"}, kWrong + kVersion + kUsage},
      {{"version"}, kWrong + kVersion + kUsage},
  };
  ShellTree tree;
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    RunResult r = runShell(tree, c.args);
    EXPECT_EQ(r.status, 0) << shown;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_EQ(r.err, c.err) << shown;
  }
  // Shell mode never touches a database.
  EXPECT_FALSE(tree.exists("var/db/manager/viverezid_conf.db"));
  EXPECT_FALSE(tree.exists("var/db/manager/viverezid_session.db"));
}

TEST(ShellMode, InfoPrintsTheNotice) {
  ShellTree tree;
  for (const char* arg : {"--info", "x--info", "--information"}) {
    RunResult r = runShell(tree, {arg});
    EXPECT_EQ(r.status, 0) << arg;
    EXPECT_EQ(r.out, "") << arg;
    EXPECT_TRUE(std::regex_match(r.err, kNotice)) << arg << ":\n" << r.err;
  }
}

TEST(ShellMode, EmptyScriptFilenameMeansShellMode) {
  ShellTree tree;
  RunOptions options;
  options.cgi = false;
  options.env = {{"SCRIPT_FILENAME", ""}, {"SERVER_NAME", "a.b.c"}, {"SERVER_PORT", "80"}};
  options.args = {"--version"};
  RunResult r = testsupport::runViverezid(tree, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kVersion);
  EXPECT_FALSE(tree.exists("var/db/manager/viverezid_conf.db"));
}

TEST(ShellMode, MissingConfigurationFileOnlyWarns) {
  TestTree tree;
  RunResult r = runShell(tree, {"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "viverezid: WARNING: configuration file '" + tree.path("etc/manager.cfg") +
                       "' does not exist\n" + kVersion);
}

class SetupRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.writeFile("scripts/setup/viverezid", kStandInScript, 0755);
    tree_.writeFile("record/status", "0");
    // Writable by the unprivileged runs too, so that a script that ran
    // under them would leave its record.
    tree_.giveToNobody("record");
  }
  std::string recordedArgs() const {
    return tree_.exists("record/args") ? tree_.readFile("record/args") : "(not run)";
  }

  ShellTree tree_;
};

TEST_F(SetupRoad, RootRunsTheScriptAndPassesItsStatusOn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  struct Case {
    const char* arg;
    const char* status;
    const char* args;
    int exitStatus;
  } cases[] = {
      {"--install", "0", "1:--install", 0},
      {"--update", "0", "1:--update", 0},
      {"--uninstall", "0", "1:--uninstall", 0},
      {"x--uninstall", "0", "1:--uninstall", 0},
      {"--install", "3", "1:--install", 3},
      {"--update", "42", "1:--update", 42},
  };
  for (const Case& c : cases) {
    unlink(tree_.path("record/args").c_str());
    tree_.writeFile("record/status", c.status);
    RunResult r = runShell(tree_, {c.arg});
    EXPECT_EQ(recordedArgs(), c.args) << c.arg;
    EXPECT_EQ(r.status, c.exitStatus) << c.arg << "\n" << r.err;
    // The script's output passes through (a login shell may add its own).
    EXPECT_NE(r.out.find("set-up script ran\n"), std::string::npos) << c.arg << ": " << r.out;
  }
}

// The update gives a configuration database made before the lists paged
// in the database what a new one has (indexes, and the registry counts
// kept by triggers), keeping its rows, and then runs the script (which
// hands the files over again). A database it cannot update is reported,
// and the script still runs.
TEST_F(SetupRoad, UpdateBringsAnOlderConfigurationDatabaseUpToDate) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const std::string db = "var/db/manager/viverezid_conf.db";
  auto sql = [&](const std::string& statement) {
    return testsupport::runProgram({"sqlite3", tree_.path(db), statement}).out;
  };
  const std::string added =
      "index manager_user_by_level\nindex server_by_name\nindex server_by_user\nindex server_by_user_host\n"
      "index server_by_user_port\ntable server_count\ntrigger server_count_delete\ntrigger server_count_insert\n"
      "trigger server_count_update\n";
  auto addedObjects = [&] {
    return sql("SELECT type || ' ' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' AND name NOT IN "
               "('manager_user', 'server') ORDER BY type, name");
  };

  tree_.writeFile("var/db/manager/keep", "");
  sql("CREATE TABLE manager_user ( \"level\" INTEGER DEFAULT 1, \"name\" TEXT NOT NULL UNIQUE, \"password\" TEXT );"
      "CREATE TABLE server ( \"user_name\" TEXT, \"name\" TEXT CHECK (\"name\" != ''), \"hostname\" TEXT, "
      "\"portnumber\" INTEGER );"
      "INSERT INTO server VALUES ('u', 'a', 'h', 22), ('u', 'b', 'h2', 22), ('w', 'c', 'h', 22), (NULL, 'd', 'h', 22);");
  for (int run = 0; run < 2; ++run) {  // the second run finds nothing to add
    RunResult r = runShell(tree_, {"--update"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(recordedArgs(), "1:--update");
    EXPECT_EQ(addedObjects(), added);
    EXPECT_EQ(sql("SELECT count(*) FROM server; PRAGMA integrity_check"), "4\nok\n");
    EXPECT_EQ(sql("SELECT * FROM server_count ORDER BY user_name"), "u|2\nw|1\n");
  }

  // One statement that fails leaves nothing of the others behind.
  sql("DROP TABLE server_count; DROP TABLE manager_user; DROP INDEX server_by_user; DROP INDEX server_by_name");
  RunResult r = runShell(tree_, {"--update"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("manager_user_by_level"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("no such table: main.manager_user"), std::string::npos) << r.err;
  EXPECT_EQ(addedObjects(), "index server_by_user_host\nindex server_by_user_port\ntrigger server_count_delete\n"
                            "trigger server_count_insert\ntrigger server_count_update\n");

  tree_.writeFile(db, "not a database, but a text of some length that SQLite will not read as one\n");
  for (const char* status : {"0", "7"}) {
    unlink(tree_.path("record/args").c_str());
    tree_.writeFile("record/status", status);
    RunResult r = runShell(tree_, {"--update"});
    EXPECT_EQ(r.status, std::string(status) == "0" ? 1 : 7) << r.err;
    EXPECT_NE(r.err.find("viverezid: main: cannot execute query: BEGIN IMMEDIATE : file is not a database"),
              std::string::npos) << r.err;
    EXPECT_EQ(recordedArgs(), "1:--update");
  }

  // A session database of an earlier version, in the rollback journal mode,
  // is put in write-ahead log mode with its rows, and gets the table of
  // ended logins.
  const std::string sessions = "var/db/manager/viverezid_session.db";
  testsupport::runProgram({"sqlite3", tree_.path(sessions),
                           "PRAGMA journal_mode=DELETE; CREATE TABLE sessions ( id CHAR(32) NOT NULL UNIQUE, "
                           "a_session TEXT NOT NULL ); INSERT INTO sessions VALUES ('a', '{}');"});
  tree_.writeFile("record/status", "0");
  unlink(tree_.path(db).c_str());
  EXPECT_EQ(runShell(tree_, {"--update"}).status, 0);
  EXPECT_EQ(testsupport::runProgram({"sqlite3", tree_.path(sessions),
                                     "PRAGMA journal_mode; SELECT id FROM sessions; "
                                     "SELECT name FROM sqlite_master WHERE name = 'login_revocation'"})
                .out,
            "wal\na\nlogin_revocation\n");

  // Without a database there is nothing to update: the first request makes it.
  unlink(tree_.path(db).c_str());
  tree_.writeFile("record/status", "0");
  EXPECT_EQ(runShell(tree_, {"--update"}).status, 0);
  EXPECT_FALSE(tree_.exists(db));
}

TEST_F(SetupRoad, ScriptThatCannotRunIsReportedByTheShell) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* complaint;
  } cases[] = {
      {"missing", [this] { unlink(tree_.path("scripts/setup/viverezid").c_str()); },
       ": No such file or directory"},
      {"not executable", [this] { tree_.writeFile("scripts/setup/viverezid", kStandInScript, 0644); },
       ": Permission denied"},
  };
  for (const Case& c : cases) {
    SetUp();
    c.arrange();
    RunResult r = runShell(tree_, {"--install"});
    EXPECT_NE(r.status, 0) << c.what;
    EXPECT_NE(r.err.find(tree_.path("scripts/setup/viverezid") + c.complaint), std::string::npos)
        << c.what << ":\n" << r.err;
    EXPECT_EQ(recordedArgs(), "(not run)") << c.what;
  }
}

TEST_F(SetupRoad, OtherUsersAreRefusedAndNothingRuns) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  for (const char* option : {"--install", "--update", "--uninstall"}) {
    RunResult r = runShell(tree_, {option}, /*asNobody=*/true);
    EXPECT_EQ(r.status, 1) << option;
    EXPECT_EQ(r.out, "") << option;
    EXPECT_EQ(r.err, std::string("VQ> 900 VIVEREZID - Version 3.5.0-4\n"
                                 "VQ> 500 ERROR: Only user: root can use option: ") +
                         option + ".\n");
    EXPECT_EQ(recordedArgs(), "(not run)") << option;
  }
}

TEST(ShellQuote, QuotesWhatTheShellWouldSplitOrExpand) {
  struct Case {
    std::vector<std::string> texts;
    std::string quoted;
  } cases[] = {
      {{}, ""},
      {{""}, "''"},
      {{"/usr/VQ/scripts/setup/viverezid", "--install"}, "/usr/VQ/scripts/setup/viverezid --install"},
      {{"Az09_.-/"}, "Az09_.-/"},
      {{"it's"}, "'it'\\''s'"},
      {{"'lead"}, "\\''lead'"},
      {{"trail'"}, "'trail'\\'"},
      {{"'"}, "\\'"},
      {{"a b"}, "'a b'"},
      {{"$HOME"}, "'$HOME'"},
      {{"a", "", "b c"}, "a '' 'b c'"},
      {{"caf\xc3\xa9"}, "'caf\xc3\xa9'"},
  };
  for (const Case& c : cases) EXPECT_EQ(Main::shell_quote(c.texts), c.quoted) << c.quoted;
}

TEST(ShellQuote, ShellGetsTheTextsBackUnchanged) {
  const std::vector<std::string> texts = {
      "plain", "", "it's", "'", "''", "'x'", "a b\tc", "$HOME `id` $(id)", "*?[a]", "\"q\"",
      "back\\slash", "line\nbreak", "semi;colon&", "--install"};
  std::string command = "printf '<%s>' " + Main::shell_quote(texts);
  RunResult r = testsupport::runProgram({"/bin/bash", "-c", command});
  std::string expected;
  for (const auto& t : texts) expected += "<" + t + ">";
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected);
}

}  // namespace
