// Creating the database files, in-process.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "managerdb/Database.h"
#include "managerdb/DatabaseBootstrap.h"
#include "managerdb/LoginRevocation.h"
#include "startup/Exception/Exceptions.h"
#include "tests/support/CgiRunner.h"

namespace {

TEST(DatabaseFiles, DirnameDropsTheLastPiece) {
  struct Case {
    const char* path;
    const char* dir;
  } cases[] = {
      {"/usr/VQ/var/db/manager/viverezid_conf.db", "/usr/VQ/var/db/manager"},
      {"var/db/x.db", "var/db"},
      {"/x.db", ""},
      {"x.db", ""},
      {"", ""},
      {"/", ""},
      {"/a/b/", "/a"},
      {"a//b", "a/"},
  };
  for (const Case& c : cases) EXPECT_EQ(ManagerDB::_dirname(c.path), c.dir) << c.path;
}

TEST(DatabaseFiles, CreationNeverReplacesAFileThatAppeared) {
  testsupport::TestTree tree;
  const std::string dir = tree.path("var/db/manager");
  const std::string path = dir + "/viverezid_conf.db";

  // A parallel request got there first: its file stays as it is.
  tree.writeFile("var/db/manager/viverezid_conf.db", "made by another request", 0600);
  EXPECT_FALSE(ManagerDB::createManagerDB(path));
  EXPECT_EQ(tree.readFile("var/db/manager/viverezid_conf.db"), "made by another request");
  EXPECT_EQ(testsupport::directoryEntries(dir), std::vector<std::string>{"viverezid_conf.db"});

  unlink(path.c_str());
  EXPECT_TRUE(ManagerDB::createManagerDB(path));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(testsupport::directoryEntries(dir), std::vector<std::string>{"viverezid_conf.db"});
  EXPECT_EQ(testsupport::runProgram({"sqlite3", path, "SELECT name FROM manager_user"}).out,
            "viverezid\n");
}

TEST(DatabaseFiles, CreationInAMissingFolderFailsWithTheFolderNamed) {
  testsupport::TestTree tree;
  const std::string path = tree.path("missing/viverezid_session.db");
  try {
    ManagerDB::createManagerSessionDB(path);
    FAIL() << "created in a missing folder";
  } catch (const Exception::Error& e) {
    EXPECT_EQ(e.toString(),
              "main: cannot write directory '" + tree.path("missing") + "': No such file or directory");
  }
  EXPECT_FALSE(tree.exists("missing"));
}

// The generations of ended logins count per name and only grow; a session
// database without the table cannot tell a generation, and the first change
// makes the table.
TEST(DatabaseFiles, LoginGenerationsGrowPerName) {
  testsupport::TestTree tree;
  Database db(tree.path("sessions.db"), true);
  ASSERT_TRUE(db.isOpen());
  ASSERT_TRUE(db.exec("CREATE TABLE sessions ( id CHAR(32) NOT NULL UNIQUE, a_session TEXT NOT NULL )"));
  EXPECT_EQ(LoginRevocation::generation(db, "ann"), std::nullopt);
  EXPECT_EQ(LoginRevocation::advance(db, "ann"), 1);
  EXPECT_EQ(LoginRevocation::advance(db, "ann"), 2);
  EXPECT_EQ(LoginRevocation::advance(db, "Ann"), 1);  // names are exact
  EXPECT_EQ(LoginRevocation::generation(db, "ann"), 2);
  EXPECT_EQ(LoginRevocation::generation(db, "bob"), 0);
  EXPECT_TRUE(db.exec("SELECT 1"));  // no transaction was left open
  EXPECT_NE(sqlite3_get_autocommit(db.raw()), 0);
}

}  // namespace
