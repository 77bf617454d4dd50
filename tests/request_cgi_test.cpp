/*
 * Runs the built CGI executable in a temporary tree against unusual requests and checks its exit
 * status, its output and what it leaves in the database folder. Each test builds its own TestTree
 * and installs the test templates where a page must print, and reads the databases back through
 * the sqlite3 command-line program. The tests cover odd cookies, query strings and bodies that
 * must still give a page, a session database moved by configuration that must get its tables, and
 * an unknown session storage method that ends the request with only the failure header block and
 * the built-in error page.
 */
#include <gtest/gtest.h>
#include <dirent.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/support/CgiRunner.h"
#include "tests/support/TemplateDump.h"
#include "web/RequestRoad.h"
#include "web/ResponseHeaders.h"

namespace {

using testsupport::RunOptions;
using testsupport::TestTree;

// Thirty-two characters, the length of a generated session id.
const std::string kCookieId = "C00kieIdOfThirtyTwoCharacters_ab";

// The program's standard output, one line per result row, so a count reads as "0\n".
std::string sql(const std::string& db, const std::string& statement) {
  auto result = testsupport::runProgram({"/usr/bin/sqlite3", db, statement});
  return result.out;
}

RunOptions request(std::map<std::string, std::string> env, std::string input = "") {
  RunOptions options;
  options.env = std::move(env);
  options.input = std::move(input);
  return options;
}

// Every file of the database folder (lock files must not pile up).
std::vector<std::string> databaseFolder(const TestTree& tree) {
  std::vector<std::string> names;
  DIR* dir = opendir(tree.path("var/db/manager").c_str());
  while (dirent* entry = dir ? readdir(dir) : nullptr)
    if (entry->d_name[0] != '.') names.push_back(entry->d_name);
  if (dir) closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CgiRequest, RequestsWithCookieAndFormBodyComplete) {
  TestTree tree;
  testsupport::installTestTemplates(tree);
  struct Case {
    const char* what;
    RunOptions options;
  } cases[] = {
      {"GET with cookie", request({{"QUERY_STRING", "action=sessionList&page=body"},
                                   {"HTTP_COOKIE", "lang=en; CGISESSID=" + kCookieId}})},
      {"POST with cookie", request({{"QUERY_STRING", "page=body"},
                                    {"HTTP_COOKIE", "CGISESSID=" + kCookieId}},
                                   "action=x&listSessionId=a&listSessionId=b")},
      {"body longer than CONTENT_LENGTH", request({{"CONTENT_LENGTH", "4"}}, "a=1&b=2&c=3")},
      {"CONTENT_LENGTH beyond the body", request({{"CONTENT_LENGTH", "100000"}}, "a=1")},
      {"no cookie", request({{"QUERY_STRING", "%61ction&=&&"}})},
  };
  // A CONTENT_LENGTH beyond the body must not leave the process waiting for more input, which
  // timedOut would show.
  for (const Case& c : cases) {
    auto result = testsupport::runViverezid(tree, c.options);
    EXPECT_EQ(result.status, 0) << c.what << ": " << result.err;
    EXPECT_FALSE(result.timedOut) << c.what;
    EXPECT_NO_THROW(testsupport::parseHtmlResponse(result.out)) << c.what << ": " << result.out;
  }
  // The browser session is never stored (the session list, shown as the
  // server page, keeps only the manager's cache record), and no lock file
  // stays behind.
  EXPECT_EQ(sql(tree.sessionDb(), "SELECT count(*) FROM sessions WHERE id NOT LIKE 'vq_%'"), "0\n");
  EXPECT_EQ(databaseFolder(tree),
            (std::vector<std::string>{"viverezid_conf.db", "viverezid_session.db"}));
}

TEST(CgiRequest, MovedSessionDatabaseGetsItsTable) {
  TestTree tree;
  testsupport::installTestTemplates(tree);
  const std::string moved = tree.path("var/db/manager/moved.db");
  // Only the path changes; the first request must create both tables in the new file.
  tree.writeConfig("CGI::Session.db.path=\"" + moved + "\"\n");
  auto result = testsupport::cgiGet(tree, "", kCookieId);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(sql(moved, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            "login_revocation\nsessions\n");
}

TEST(CgiRequest, UnknownSessionMethodEndsTheRequestBeforeAnyOutput) {
  TestTree tree;
  tree.writeConfig("CGI::Session.method=\"driver:Memcached\"\n");
  auto result = testsupport::cgiGet(tree, "", kCookieId);
  EXPECT_NE(result.status, 0);
  // Nothing may come before, between or after the two blocks.
  EXPECT_EQ(result.out, std::string(Web::kFailureHeaderBlock) + std::string(Main::kBuiltInErrorPage));
  EXPECT_NE(result.err.find("Wrong session storage method defined in config: 'driver:Memcached'"),
            std::string::npos)
      << result.err;
}

}  // namespace
