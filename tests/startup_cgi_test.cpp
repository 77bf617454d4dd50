#include <gtest/gtest.h>

#include "tests/support/CgiRunner.h"

namespace {

using testsupport::TestTree;

TEST(CgiStartup, FirstRequestCreatesBothDatabasesAndPrintsNothing) {
  TestTree tree;
  auto result = testsupport::cgiGet(tree, "");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(tree.exists("var/db/manager/viverezid_conf.db"));
  EXPECT_TRUE(tree.exists("var/db/manager/viverezid_session.db"));
}

}  // namespace
