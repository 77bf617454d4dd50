// The database bootstrap of a CGI run, through the real executable.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "managerdb/DatabaseBootstrap.h"
#include "managerdb/VIVerezidLogin.h"
#include "web/RequestRoad.h"
#include "web/ResponseHeaders.h"
#include "tests/support/CgiRunner.h"
#include "tests/support/TemplateDump.h"

namespace {

using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::TestTree;

const char kDbDir[] = "var/db/manager";
const char kConfDb[] = "var/db/manager/viverezid_conf.db";
const char kSessDb[] = "var/db/manager/viverezid_session.db";

// The text is compared byte for byte with the sqlite3 shell's .schema output, so any change to the
// statements the bootstrap runs, even their order or spacing, must be made here too. The
// server_count triggers keep one count per user_name. The first server row of a user inserts a 0
// row and adds 1, so the single bootstrap server gives "viverezid|1". Rows with a NULL user_name
// are never counted, and moving a row to another user takes 1 from the old count and adds 1 to the
// new one.
const char kConfSchema[] =
    "CREATE TABLE manager_option ( \"key\" TEXT NOT NULL UNIQUE, \"value\" TEXT );\n"
    "CREATE TABLE manager_user ( \"level\" INTEGER DEFAULT 1, \"name\" TEXT NOT NULL UNIQUE, "
    "\"password\" TEXT );\n"
    "CREATE TABLE server ( \"user_name\" TEXT, \"name\" TEXT CHECK (\"name\" != ''), "
    "\"hostname\" TEXT, \"portnumber\" INTEGER );\n"
    "CREATE TABLE server_no_manager ( id TEXT NOT NULL, \"name\" TEXT CHECK (\"name\" != ''), "
    "\"hostname\" TEXT, \"portnumber\" INTEGER );\n"
    "CREATE TABLE configurations ( \"key\" TEXT NOT NULL UNIQUE, \"value\" TEXT);\n"
    // What lets the lists page in the database.
    "CREATE INDEX server_by_user ON server (\"user_name\", \"name\");\n"
    "CREATE INDEX server_by_name ON server (\"name\");\n"
    "CREATE INDEX server_by_user_host ON server (\"user_name\", \"hostname\", \"name\");\n"
    "CREATE INDEX server_by_user_port ON server (\"user_name\", \"portnumber\", \"name\");\n"
    "CREATE INDEX manager_user_by_level ON manager_user (\"level\", \"name\");\n"
    "CREATE TABLE server_count ( \"user_name\" TEXT NOT NULL PRIMARY KEY, \"entries\" INTEGER NOT NULL );\n"
    "CREATE TRIGGER server_count_insert AFTER INSERT ON server WHEN NEW.\"user_name\" IS NOT NULL BEGIN "
    "INSERT OR IGNORE INTO server_count (\"user_name\", \"entries\") VALUES (NEW.\"user_name\", 0); "
    "UPDATE server_count SET \"entries\" = \"entries\" + 1 WHERE \"user_name\" = NEW.\"user_name\"; END;\n"
    "CREATE TRIGGER server_count_delete AFTER DELETE ON server WHEN OLD.\"user_name\" IS NOT NULL BEGIN "
    "UPDATE server_count SET \"entries\" = \"entries\" - 1 WHERE \"user_name\" = OLD.\"user_name\"; END;\n"
    "CREATE TRIGGER server_count_update AFTER UPDATE OF \"user_name\" ON server BEGIN "
    "UPDATE server_count SET \"entries\" = \"entries\" - 1 WHERE \"user_name\" = OLD.\"user_name\"; "
    "INSERT OR IGNORE INTO server_count (\"user_name\", \"entries\") SELECT NEW.\"user_name\", 0 "
    "WHERE NEW.\"user_name\" IS NOT NULL; "
    "UPDATE server_count SET \"entries\" = \"entries\" + 1 WHERE \"user_name\" = NEW.\"user_name\"; END;\n";

// login_revocation is keyed by name and stores no rowid, so there is at most one generation per
// login name.
const char kSessSchema[] =
    "CREATE TABLE sessions ( id CHAR(32) NOT NULL UNIQUE, a_session TEXT NOT NULL );\n"
    // The generations of the logins that changes of their users ended.
    "CREATE TABLE login_revocation ( \"name\" TEXT NOT NULL PRIMARY KEY, \"generation\" INTEGER NOT NULL ) "
    "WITHOUT ROWID;\n";

// Output of the sqlite3 shell for one statement on the database at path.
std::string sql(const std::string& path, const std::string& statement) {
  // Each call starts a separate sqlite3 process, so it sees the file exactly as the executable
  // left it. A non-zero exit is recorded as a failure, but the output is still returned, so the
  // test goes on.
  RunResult r = testsupport::runProgram({"sqlite3", path, statement});
  EXPECT_EQ(r.status, 0) << statement << ": " << r.err;
  return r.out;
}

// The result is masked to 07777, so the setuid, setgid and sticky bits count too. A failed stat
// gives -1, so a missing file fails an equality check against 0600 instead of aborting the test.
int modeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Checks that the configuration database at path is the sound first one.
void expectFreshConfigurationDatabase(const std::string& path) {
  EXPECT_EQ(sql(path, ".schema"), kConfSchema);
  EXPECT_EQ(sql(path, "PRAGMA integrity_check"), "ok\n");
  // The length of 34 is 2 characters from [0-9A-Za-z] followed by 32 lowercase hex digits, the
  // exact form that regex_match checks below.
  const std::string user = sql(path, "SELECT level, name, length(password) FROM manager_user");
  EXPECT_EQ(user, "0|viverezid|34\n");
  std::string stored = sql(path, "SELECT password FROM manager_user");
  // sqlite3 ends each row with '\n', and regex_match must match the whole string, so the newline
  // is dropped first. The empty() guard covers a query that printed nothing.
  if (!stored.empty()) stored.pop_back();  // the line break
  EXPECT_TRUE(std::regex_match(stored, std::regex("[0-9A-Za-z]{2}[0-9a-f]{32}"))) << stored;
  EXPECT_TRUE(VIVerezidLogin::check_login("viverezid", stored, "viverezid"));
  // The same password under a name that differs only in case is refused, so check_login compares
  // names case-sensitively.
  EXPECT_FALSE(VIVerezidLogin::check_login("Viverezid", stored, "viverezid"));
  // The columns come out in table order: user_name, name, hostname, portnumber.
  EXPECT_EQ(sql(path, "SELECT * FROM server"), "viverezid|localhost|localhost|22\n");
  EXPECT_EQ(sql(path, "SELECT * FROM server_count"), "viverezid|1\n");
  EXPECT_EQ(sql(path, "SELECT * FROM configurations"), "allowManagerConfig|Allow_All_Servers\n");
  EXPECT_EQ(sql(path, "SELECT count(*) FROM manager_option"), "0\n");
  EXPECT_EQ(sql(path, "SELECT count(*) FROM server_no_manager"), "0\n");
}

TEST(Bootstrap, FirstRequestCreatesBothDatabasesWithSchemaAndInitialRows) {
  TestTree tree;
  testsupport::installTestTemplates(tree);
  // An empty configuration leaves the default database paths, which the checks below expect under
  // var/db/manager.
  tree.writeConfig("");
  RunResult r = testsupport::cgiGet(tree, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testsupport::parseHtmlResponse(r.out).page, "main");
  // A successful bootstrap writes nothing to stderr.
  EXPECT_EQ(r.err, "");

  EXPECT_EQ(modeOf(tree.path(kConfDb)), 0600);
  EXPECT_EQ(modeOf(tree.path(kSessDb)), 0600);
  expectFreshConfigurationDatabase(tree.path(kConfDb));
  EXPECT_EQ(sql(tree.path(kSessDb), ".schema"), kSessSchema);
  EXPECT_EQ(sql(tree.path(kSessDb), "SELECT count(*) FROM sessions"), "0\n");
  // Only the two database files are present, so no -wal, -shm or other side file stays behind.
  EXPECT_EQ(testsupport::directoryEntries(tree.path(kDbDir)),
            (std::vector<std::string>{"viverezid_conf.db", "viverezid_session.db"}));

  // A later request uses the files as they are.
  const std::string stored = sql(tree.path(kConfDb), "SELECT password FROM manager_user");
  // This row is a marker. If the second request rebuilt the configuration database, the count of
  // manager_option rows would be back to 0.
  sql(tree.path(kConfDb), "INSERT INTO manager_option VALUES ('allowManagerCreateUser', '1')");
  r = testsupport::cgiGet(tree, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sql(tree.path(kConfDb), "SELECT password FROM manager_user"), stored);
  EXPECT_EQ(sql(tree.path(kConfDb), "SELECT count(*) FROM manager_option"), "1\n");
}

// The session database appears already in write-ahead-log mode (bytes 18
// and 19 of the file header are 2), with no log beside it: first requests
// that open it side by side find nothing to switch, which one of them
// would have been refused ("database is locked").
TEST(Bootstrap, SessionDatabaseIsMadeInWriteAheadLogMode) {
  TestTree tree;
  // mkdir is not recursive, so each level is made in turn. Here createManagerSessionDB is called
  // directly, and no CGI run takes place.
  mkdir(tree.path("var").c_str(), 0755);
  mkdir(tree.path("var/db").c_str(), 0755);
  mkdir(tree.path(kDbDir).c_str(), 0755);
  ASSERT_TRUE(ManagerDB::createManagerSessionDB(tree.path(kSessDb)));
  // If the file were shorter than 20 bytes, substr would return fewer bytes, and the size assert
  // stops the test before header[18] is read.
  const std::string header = tree.readFile(kSessDb).substr(0, 20);
  ASSERT_EQ(header.size(), 20u);
  EXPECT_EQ(header[18], 2);
  EXPECT_EQ(header[19], 2);
  // The directory holds only the .db file, so creating the database left no -wal or -shm beside
  // it.
  EXPECT_EQ(testsupport::directoryEntries(tree.path(kDbDir)), (std::vector<std::string>{"viverezid_session.db"}));
  EXPECT_EQ(sql(tree.path(kSessDb), ".schema"), kSessSchema);
}

TEST(Bootstrap, SessionDatabaseGoesWhereTheConfigurationFileSays) {
  TestTree tree;
  testsupport::installTestTemplates(tree);
  // The configured path lies outside var/db/manager, so the schema found there proves the key was
  // followed.
  tree.writeConfig("VIVEREZID_PATH_SESS_DB = \"" + tree.path("sessions.db") + "\"\n");
  RunResult r = testsupport::cgiGet(tree, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sql(tree.path("sessions.db"), ".schema"), kSessSchema);
  // The request itself opens the session database named by
  // CGI::Session.db.path, which the file did not move: it is made there.
  EXPECT_TRUE(tree.exists(kSessDb));
}

// A session database of an earlier version gets the table of ended logins
// from its first request, with its rows kept.
TEST(Bootstrap, EarlierSessionDatabaseGetsTheTableOfEndedLogins) {
  TestTree tree;
  testsupport::installTestTemplates(tree);
  tree.writeConfig("");
  // The first request builds the current schema. Dropping login_revocation and adding a row then
  // makes the next request take the upgrade path, which must add the table and keep the row.
  ASSERT_EQ(testsupport::cgiGet(tree, "").status, 0);
  sql(tree.path(kSessDb), "DROP TABLE login_revocation; INSERT INTO sessions VALUES ('kept', '{}')");
  RunResult r = testsupport::cgiGet(tree, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(sql(tree.path(kSessDb), ".schema"), kSessSchema);
  EXPECT_EQ(sql(tree.path(kSessDb), "SELECT id FROM sessions"), "kept\n");
}

TEST(Bootstrap, ExistingEmptyConfigurationFileIsNotCreatedAgain) {
  TestTree tree;
  testsupport::installTestTemplates(tree);
  tree.writeConfig("");
  // A zero-length file at the configuration path counts as present: the request must serve main
  // without filling it, while the session database is still created.
  tree.writeFile(kConfDb, "", 0600);
  RunResult r = testsupport::cgiGet(tree, "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testsupport::parseHtmlResponse(r.out).page, "main");
  struct stat st;
  ASSERT_EQ(stat(tree.path(kConfDb).c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(sql(tree.path(kSessDb), ".schema"), kSessSchema);
}

TEST(Bootstrap, ParallelFirstRequestsShareOneSoundDatabase) {
  TestTree tree;
  testsupport::installTestTemplates(tree);
  tree.writeConfig("");
  // Twelve requests race against an empty tree. Each thread writes only its own results slot, and
  // tree outlives every thread because all of them are joined first.
  constexpr int kRequests = 12;
  std::vector<RunResult> results(kRequests);
  std::vector<std::thread> requests;
  for (int i = 0; i < kRequests; ++i)
    requests.emplace_back([&tree, &results, i] { results[i] = testsupport::cgiGet(tree, ""); });
  for (auto& t : requests) t.join();
  for (int i = 0; i < kRequests; ++i) {
    EXPECT_EQ(results[i].status, 0) << "request " << i << ": " << results[i].err;
    EXPECT_EQ(testsupport::parseHtmlResponse(results[i].out).page, "main") << "request " << i;
    EXPECT_EQ(results[i].err, "") << "request " << i;
  }
  // A second bootstrap of the configuration would show up here: the server row would appear twice
  // and server_count would read 2 instead of 1.
  expectFreshConfigurationDatabase(tree.path(kConfDb));
  EXPECT_EQ(sql(tree.path(kSessDb), ".schema"), kSessSchema);
  // Made in write-ahead log mode before it was in place: no request had to
  // switch it while the others used it.
  EXPECT_EQ(sql(tree.path(kSessDb), "PRAGMA journal_mode"), "wal\n");
  // After concurrent creation the directory still holds only the two databases, with no temporary
  // or side files.
  EXPECT_EQ(testsupport::directoryEntries(tree.path(kDbDir)),
            (std::vector<std::string>{"viverezid_conf.db", "viverezid_session.db"}));
}

// Each case starts from a tree whose database folder and both database
// files belong to the unprivileged user, and breaks one thing.
TEST(Bootstrap, UnusableConfigurationDatabaseEndsTheRequest) {
  // Handing files to another user and dropping to that user both need root privileges.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  // what labels the failures, arrange breaks one thing in a sound tree, and err builds the exact
  // stderr expected for that tree's paths.
  struct Case {
    const char* what;
    std::function<void(const TestTree&)> arrange;
    std::function<std::string(const TestTree&)> err;
  } cases[] = {
      {"a directory",
       [](const TestTree& t) {
         // The file is replaced by a directory of the same name, so stat succeeds but the path is
         // not a regular file.
         unlink(t.path(kConfDb).c_str());
         mkdir(t.path(kConfDb).c_str(), 0755);
       },
       [](const TestTree& t) {
         return "Cannot stat VIVerezid configuration database: file " + t.path(kConfDb) +
                ": Is a directory\n";
       }},
      {"unreadable", [](const TestTree& t) { chmod(t.path(kConfDb).c_str(), 0200); },
       [](const TestTree& t) {
         // Mode 0200 leaves only write permission, so the readability check is the one that
         // reports.
         return "Configuration database file '" + t.path(kConfDb) +
                "' is not readable (wrong permissions?).\n";
       }},
      {"read-only", [](const TestTree& t) { chmod(t.path(kConfDb).c_str(), 0400); },
       [](const TestTree& t) {
         // Mode 0400 can be read but not written, so the file's writability check reports.
         return "Configuration database file '" + t.path(kConfDb) +
                "' is not writeable (wrong permissions?).\n";
       }},
      {"in a read-only folder", [](const TestTree& t) { chmod(t.path(kDbDir).c_str(), 0555); },
       [](const TestTree& t) { return "Directory '" + t.path(kDbDir) + "' is not writable.\n"; }},
      {"missing, in a read-only folder",
       [](const TestTree& t) {
         // With no file, creating one needs the folder to be writable. The error therefore names
         // the folder and the errno text, after the prefix "main:".
         unlink(t.path(kConfDb).c_str());
         chmod(t.path(kDbDir).c_str(), 0555);
       },
       [](const TestTree& t) {
         return "main: cannot write directory '" + t.path(kDbDir) + "': Permission denied\n";
       }},
      {"missing, in a missing folder",
       [](const TestTree& t) {
         // The configured folder does not exist. The check on "gone" after the request proves that
         // the request does not create it.
         t.writeConfig("VIVerezidPathDB = \"" + t.path("gone/viverezid_conf.db") + "\"\n");
       },
       [](const TestTree& t) {
         return "main: cannot write directory '" + t.path("gone") + "': No such file or directory\n";
       }},
      {"a path without a folder",
       [](const TestTree& t) { t.writeConfig("VIVerezidPathDB = \"viverezid_conf.db\"\n"); },
       [](const TestTree&) {
         // A bare file name has an empty folder part, so the message quotes ''.
         return std::string("main: cannot write directory '': No such file or directory\n");
       }},
  };
  for (const Case& c : cases) {
    TestTree tree;
    testsupport::installTestTemplates(tree);
    tree.writeConfig("");
    // A first request run as root builds both databases, so every case starts from a sound tree
    // before one thing is broken.
    ASSERT_EQ(testsupport::cgiGet(tree, "").status, 0);
    // The unprivileged user must own all three, so the only failure left is the one that arrange
    // adds.
    for (const char* p : {kDbDir, kConfDb, kSessDb}) tree.giveToNobody(p);
    c.arrange(tree);

    RunOptions options;
    options.asNobody = true;
    RunResult r = testsupport::runViverezid(tree, options);
    // Any non-zero exit is accepted. The exact stdout and stderr are checked below.
    EXPECT_NE(r.status, 0) << c.what;
    // The web server is told that the request failed, with the built-in
    // page: no template, no session id, no cookie.
    EXPECT_EQ(r.out, std::string(Web::kFailureHeaderBlock) + std::string(Main::kBuiltInErrorPage)) << c.what;
    EXPECT_EQ(r.out.find("CGISESSID"), std::string::npos) << c.what;
    EXPECT_EQ(r.err, c.err(tree)) << c.what;
    // Only the missing-folder case could make "gone", but the check runs for every case.
    EXPECT_FALSE(tree.exists("gone")) << c.what;
  }
}

TEST(Bootstrap, UsableDatabaseServesTheUnprivilegedUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  TestTree tree;
  testsupport::installTestTemplates(tree);
  tree.writeConfig("");
  // Only the folder changes owner. No database exists yet, so the unprivileged run creates the
  // configuration database itself, which is why nobody owns it, with mode 0600.
  tree.giveToNobody(kDbDir);
  RunOptions options;
  options.asNobody = true;
  RunResult r = testsupport::runViverezid(tree, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testsupport::parseHtmlResponse(r.out).page, "main");
  struct stat st;
  ASSERT_EQ(stat(tree.path(kConfDb).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, testsupport::kNobodyId);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

}  // namespace
