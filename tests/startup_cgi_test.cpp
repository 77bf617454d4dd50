/*
 * Runs the CGI program on a fresh test tree with the test templates and checks what a first
 * request leaves behind and how configuration problems are handled. A GET with an empty query
 * creates the configuration and session databases and renders the page named "main". A
 * configuration file that cannot be fully read, or a folder in its place, still gives status 0. In
 * that case each ignored line, or the folder itself, is reported once on the error output, and the
 * page shows the values that were taken.
 */
#include <gtest/gtest.h>

#include "tests/support/CgiRunner.h"
#include "tests/support/TemplateDump.h"

namespace {

using testsupport::TestTree;

TEST(CgiStartup, FirstRequestCreatesBothDatabasesAndPrintsTheFramePage) {
  TestTree tree;
  testsupport::installTestTemplates(tree);
  auto result = testsupport::cgiGet(tree, "");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(testsupport::parseHtmlResponse(result.out).page, "main");
  // Both databases exist after a single request; no earlier step creates them.
  EXPECT_TRUE(tree.exists("var/db/manager/viverezid_conf.db"));
  EXPECT_TRUE(tree.exists("var/db/manager/viverezid_session.db"));
}

// A configuration file the reader cannot fully take: the request goes on
// with what it could take (the defaults, for a folder) and the web server's
// error log tells which lines were dropped.
TEST(CgiStartup, ConfigurationTheReaderDropsIsToldAndTheRequestGoesOn) {
  struct Case {
    const char* what;
    bool folder;
    std::string config;
    // The warning's fixed opening and the quoted path are prepended at run time, and {cfg} marks
    // every later place where the path appears.
    std::string err;  // after the configuration file's path
    std::string release;
  } cases[] = {
      {"dropped lines", false, "\xEF\xBB\xBFVERSION = \"9.9\"\n# fine\nRELEASE = \"7\nRELEASE=\"8\"\n",
       "' line 1 was ignored: it begins with a byte-order mark\n"
       "viverezid: WARNING: configuration file '{cfg}' line 3 was ignored: its value has no closing double quote\n",
       "8"},
      {"a folder", true, "", "' is a folder, not a file\n", "4"},
  };
  for (const Case& c : cases) {
    TestTree tree;
    testsupport::installTestTemplates(tree);
    if (c.folder)
      testsupport::runProgram({"mkdir", "-p", tree.path("etc/manager.cfg")});
    else
      tree.writeConfig(c.config);
    const std::string cfg = tree.path("etc/manager.cfg");
    std::string err = "viverezid: WARNING: configuration file '" + cfg + c.err;
    // The search restarts after every replacement, so each {cfg} in the expected text is replaced,
    // however many there are.
    for (std::size_t at; (at = err.find("{cfg}")) != std::string::npos;) err.replace(at, 5, cfg);
    auto result = testsupport::cgiGet(tree, "");
    EXPECT_EQ(result.status, 0) << c.what;
    EXPECT_EQ(result.err, err) << c.what;
    const testsupport::TemplateDump page = testsupport::parseHtmlResponse(result.out);
    EXPECT_EQ(page.var("CURRENT_VIVEREZID_VERSION"), "3.5.0") << c.what;
    EXPECT_EQ(page.var("CURRENT_VIVEREZID_RELEASE"), c.release) << c.what;
  }
}

}  // namespace
