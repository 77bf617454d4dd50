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
  EXPECT_TRUE(tree.exists("var/db/manager/viverezid_conf.db"));
  EXPECT_TRUE(tree.exists("var/db/manager/viverezid_session.db"));
}

}  // namespace
