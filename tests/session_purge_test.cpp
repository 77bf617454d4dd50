// The purge of idle browser sessions against a real session database, with
// the clock in the test's hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "managerdb/DatabaseBootstrap.h"
#include "managerdb/SessionPurge.h"
#include "managerdb/SessionRecord.h"
#include "managerdb/SessionStore.h"
#include "startup/ConfigStore.h"
#include "startup/VIVerezidLog.h"
#include "tests/support/CgiRunner.h"

namespace {

// A fixed clock handed to every runIfDue call, so ages are exact: kNow - 30 * kDay is 30 days to
// the second.
constexpr long long kNow = 2'000'000'000;
constexpr long long kDay = 86400;

std::vector<std::string> logLines;
// captureLog ignores its first argument and keeps each text in order, for logged() to search.
void captureLog(const std::string&, const std::string& text) { logLines.push_back(text); }

class SessionPurgeTest : public ::testing::Test {
 protected:
  // The configuration is reset and given its defaults before the database path is defined, and the
  // database exists at that path before DBSessionInit opens the store the tests use.
  void SetUp() override {
    CONFIG.clear();
    Main::fillDefaults();
    CONFIG.define("SessionLogLevel", "DEBUG");
    CONFIG.define("CGI::Session.db.path", tree.sessionDb());
    ManagerDB::createManagerSessionDB(tree.sessionDb());
    VIVerezidLog::setSink(captureLog);
    logLines.clear();
    ManagerDB::DBSessionInit();
    store = SessionStore::current();
    ASSERT_NE(store, nullptr);
  }
  void TearDown() override {
    // Detaching the sink keeps later log lines out of logLines; emptying the pool lets the next
    // SetUp start with no handle left open.
    VIVerezidLog::setSink(nullptr);
    ManagerDB::DBHandlerPool().clear();
  }

  // A row of browser session id (32 characters) last accessed at accessed.
  void put(const std::string& id, const std::string& record, long long accessed) {
    // For example kIdle with "manager" gives "vq_", 32 I's and "_manager"; the record's creation
    // and access times are both accessed.
    const std::string rowId = "vq_" + id + "_" + record;
    put(rowId, SessionRecord(rowId, accessed, "").serialize());
  }
  void put(const std::string& rowId, const std::string& text) {
    Statement insert(store->database(), "INSERT OR REPLACE INTO sessions (id, a_session) VALUES (?, ?)");
    ASSERT_EQ(insert.bind(1, rowId).bind(2, text).step(), SQLITE_DONE);
  }
  std::vector<std::string> ids() {
    // Sorted by id, so "viverezid_other_row" comes before every "vq_" row, since 'i' sorts before
    // 'q'.
    Statement select(store->database(), "SELECT id FROM sessions ORDER BY id");
    std::vector<std::string> out;
    while (select.step() == SQLITE_ROW) out.push_back(select.text(0));
    return out;
  }
  bool logged(const std::string& start) {
    // rfind from position 0 matches only at the start of a line, so only the prefix is checked and
    // the rest of the line may hold anything.
    return std::any_of(logLines.begin(), logLines.end(),
                       [&start](const std::string& line) { return line.rfind(start, 0) == 0; });
  }

  testsupport::TestTree tree;
  SessionStore* store = nullptr;
};

const std::string kIdle(32, 'I');
const std::string kActive(32, 'A');

TEST_F(SessionPurgeTest, IdleSessionsGoWithAllTheirRowsAtMostOnceAnHour) {
  // The idle session's newest row is exactly 30 days old, so all three of its rows go; the active
  // one's newest is a second younger, which keeps its 90-day row too. The count is of sessions,
  // not rows.
  put(kIdle, "manager", kNow - 30 * kDay);
  put(kIdle, "server_22", kNow - 45 * kDay);
  put(kIdle, "retired", kNow - 31 * kDay);
  put(kActive, "manager", kNow - 30 * kDay + 1);  // one second short of 30 days
  put(kActive, "server_22", kNow - 90 * kDay);     // the session's latest row counts
  put("viverezid_other_row", "not a row of a browser session");

  EXPECT_EQ(SessionPurge::runIfDue(*store, kNow), 1);
  EXPECT_EQ(ids(), (std::vector<std::string>{"viverezid_other_row", "vq_" + kActive + "_manager",
                                             "vq_" + kActive + "_server_22"}));
  EXPECT_TRUE(logged("INFO: Removed 1 browser sessions idle for 30 days"));

  // Within the hour nothing runs, however idle a session has become.
  EXPECT_EQ(SessionPurge::runIfDue(*store, kNow + SessionPurge::kInterval - 60), 0);
  EXPECT_EQ(ids().size(), 3u);
  // Once kInterval has passed, the active session's newest row is past 30 days as well.
  EXPECT_EQ(SessionPurge::runIfDue(*store, kNow + SessionPurge::kInterval), 1);
  EXPECT_EQ(ids(), std::vector<std::string>{"viverezid_other_row"});
}

TEST_F(SessionPurgeTest, UnreadableRowsAreSkippedAndLogged) {
  // The unreadable row goes with its 40-day-old session; the active id's only row has a text
  // access time, is skipped with a warning and stays.
  put(kIdle, "manager", kNow - 40 * kDay);
  put("vq_" + kIdle + "_broken", "not a record");  // goes with its session
  put("vq_" + kActive + "_broken", "{\"_SESSION_ATIME\":\"yesterday\"}");
  EXPECT_EQ(SessionPurge::runIfDue(*store, kNow), 1);
  EXPECT_EQ(ids(), std::vector<std::string>{"vq_" + kActive + "_broken"});
  EXPECT_TRUE(logged("WARNING: Skipping the unreadable row 'vq_" + kActive + "_broken'"));
}

// A purge that fails is logged and tried again an hour later, not by
// every request; the rows stay as they were.
TEST_F(SessionPurgeTest, FailureIsLoggedAndWaitsForTheNextHour) {
  put(kIdle, "manager", kNow - 40 * kDay);
  // The trigger aborts every DELETE on sessions with this message, which the ERROR line then
  // repeats.
  ASSERT_TRUE(store->database().exec(
      "CREATE TRIGGER full BEFORE DELETE ON sessions BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"));
  EXPECT_EQ(SessionPurge::runIfDue(*store, kNow), 0);
  EXPECT_TRUE(logged("ERROR: Cannot purge idle browser sessions: database or disk is full"));
  EXPECT_EQ(ids().size(), 1u);
  logLines.clear();
  // A minute later nothing runs and nothing is logged, so a failed run also waits the full
  // interval.
  EXPECT_EQ(SessionPurge::runIfDue(*store, kNow + 60), 0);
  EXPECT_TRUE(logLines.empty());
  ASSERT_TRUE(store->database().exec("DROP TRIGGER full"));
  EXPECT_EQ(SessionPurge::runIfDue(*store, kNow + SessionPurge::kInterval), 1);
}

}  // namespace
