#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "managerdb/DatabaseBootstrap.h"
#include "managerdb/SessionLock.h"
#include "managerdb/SessionPurge.h"
#include "managerdb/SessionRecord.h"
#include "managerdb/SessionStore.h"
#include "managerdb/VQCache.h"
#include "startup/ConfigStore.h"
#include "startup/Exception/Exceptions.h"
#include "startup/VIVerezidLog.h"
#include "tests/support/CgiRunner.h"

namespace {

using Map = CacheValue::Map;
using List = CacheValue::List;

long long fakeNow = 1'000'000;
long long fakeClock() { return fakeNow; }

std::vector<std::string> logLines;
void captureLog(const std::string&, const std::string& text) { logLines.push_back(text); }

const std::string kSession = "Sess10nIdOfThirtyTwoCharacters_x";

// A session database of its own, opened the way a request opens it.
class CacheRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    CONFIG.clear();
    Main::fillDefaults();
    CONFIG.define("SessionLogLevel", "DEBUG");
    CONFIG.define("CGI::Session.db.path", tree.sessionDb());
    ManagerDB::createManagerSessionDB(tree.sessionDb());
    SessionStore::setClock(fakeClock);
    VIVerezidLog::setSink(captureLog);
    logLines.clear();
    ManagerDB::DBSessionInit();
  }
  void TearDown() override {
    SessionStore::setClock(nullptr);
    VIVerezidLog::setSink(nullptr);
    // The process's store outlives the test: it must not carry records or
    // a browser session into the next one.
    if (SessionStore* store = SessionStore::current()) {
      store->abandon();
      store->setBrowserSession("");
    }
    ManagerDB::DBHandlerPool().clear();
  }

  // The end of one request and the start of the next, at time now.
  void nextRequest(long long now) {
    ASSERT_EQ(SessionStore::current()->writeBack(), SessionStore::WriteBack::Stored);
    fakeNow = now;
  }

  int rows() {
    Statement count(*ManagerDB::DBHandlerPool()["cgisession"], "SELECT count(*) FROM sessions");
    count.step();
    return static_cast<int>(count.number(0));
  }

  std::string row(const std::string& id) {
    Statement select(*ManagerDB::DBHandlerPool()["cgisession"],
                     "SELECT a_session FROM sessions WHERE id = ?");
    select.bind(1, id);
    return select.step() == SQLITE_ROW ? select.text(0) : "(no row)";
  }

  // Every row id, in order.
  std::vector<std::string> ids() {
    Statement select(*ManagerDB::DBHandlerPool()["cgisession"], "SELECT id FROM sessions ORDER BY id");
    std::vector<std::string> out;
    while (select.step() == SQLITE_ROW) out.push_back(select.text(0));
    return out;
  }

  void putRow(const std::string& id, const std::string& text) {
    Statement insert(*ManagerDB::DBHandlerPool()["cgisession"],
                     "INSERT OR REPLACE INTO sessions (id, a_session) VALUES (?, ?)");
    ASSERT_EQ(insert.bind(1, id).bind(2, text).step(), SQLITE_DONE);
  }

  // A row of browser session id (32 characters) last accessed at accessed.
  void putAccessed(const std::string& id, const std::string& record, long long accessed) {
    const std::string rowId = "vq_" + id + "_" + record;
    putRow(rowId, SessionRecord(rowId, accessed, "").serialize());
  }

  bool logged(const std::string& start) {
    return std::any_of(logLines.begin(), logLines.end(),
                       [&start](const std::string& line) { return line.rfind(start, 0) == 0; });
  }

  testsupport::TestTree tree;
};

TEST_F(CacheRecords, StoreRetrieveAcrossRequests) {
  const std::string id = "vq_" + kSession + "_server.example.test_22";  // longer than 32
  {
    VQCache cache(id);
    EXPECT_EQ(cache.id(), id);
    EXPECT_EQ(cache.retrieve("loginHash"), nullptr);
    EXPECT_TRUE(cache.isExpired("loginHash"));
    CacheValue* stored = cache.store("loginHash", Map{{"login", "admin"}});
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->text(), "");
    EXPECT_EQ((*stored)["login"].text(), "admin");
    EXPECT_FALSE(cache.isExpired("loginHash"));
  }
  nextRequest(fakeNow + 5);
  {
    VQCache cache(id);
    CacheValue* login = cache.retrieve("loginHash");
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(*login, CacheValue(Map{{"login", "admin"}}));
    // A change to the retrieved value, with no store after it, is kept.
    (*login)["login"] = "";
    cache.retrieve("loginHash")->map()["extra"] = List{"a", "b"};
  }
  nextRequest(fakeNow + 5);
  VQCache cache(id);
  EXPECT_EQ(*cache.retrieve("loginHash"),
            CacheValue(Map{{"login", ""}, {"extra", List{"a", "b"}}}));
  EXPECT_EQ(rows(), 1);
}

TEST_F(CacheRecords, TwoOpensOfOneIdInARequestShareTheRecord) {
  VQCache first("vq_a_h_22");
  VQCache second("vq_a_h_22");
  first.store("k", Map{{"v", "1"}});
  ASSERT_NE(second.retrieve("k"), nullptr);
  EXPECT_EQ((*second.retrieve("k"))["v"].text(), "1");
}

TEST_F(CacheRecords, StructuredValuesAndEveryByteRoundTrip) {
  std::string allBytes;
  for (int c = 0; c < 256; ++c) allBytes.push_back(static_cast<char>(c));
  const std::string badUtf8 = "\xc3\x28\xff\xfe\xe2\x82";
  CacheValue value = Map{
      {"text", allBytes},
      {"empty", ""},
      {"undefined", CacheValue()},
      {allBytes, "byte key"},
      {"list", List{"", CacheValue(), badUtf8, List{"nested"}, Map{{"k", "v"}}}},
      {"rhConnections", Map{{"4242", Map{{"time_created", "1700000000"}}}}},
  };
  {
    VQCache cache("vq_bytes");
    cache.store("everything", value);
    cache.store(allBytes, List{allBytes});
  }
  nextRequest(fakeNow);
  VQCache cache("vq_bytes");
  ASSERT_NE(cache.retrieve("everything"), nullptr);
  EXPECT_EQ(*cache.retrieve("everything"), value);
  const CacheValue* undefined = cache.retrieve("everything")->find("undefined");
  ASSERT_NE(undefined, nullptr);
  EXPECT_TRUE(undefined->isUndefined());
  EXPECT_TRUE(cache.retrieve("everything")->find("empty")->isText());
  ASSERT_NE(cache.retrieve(allBytes), nullptr);
  EXPECT_EQ(*cache.retrieve(allBytes), CacheValue(List{allBytes}));
}

TEST_F(CacheRecords, LifetimesCountFromTheLastLoad) {
  const std::string id = "vq_life";
  {
    VQCache cache(id);
    cache.store("sessionsHash", Map{{"1", Map{{"status", "Running"}}}});
    cache.expire("sessionsHash", "+1m");
    cache.store("once", Map{});
    cache.expire("once", "+0s");
    cache.store("default", Map{});
    cache.expire("default", "");  // "+2h"
    cache.store("kept", Map{});
    // "+0s": present for the rest of the request.
    EXPECT_FALSE(cache.isExpired("once"));
  }
  nextRequest(fakeNow + 59);
  {
    VQCache cache(id);
    EXPECT_TRUE(cache.isExpired("once"));
    EXPECT_FALSE(cache.isExpired("sessionsHash"));
  }
  // Loads less than a minute apart keep it, however long ago it was stored.
  for (int i = 0; i < 3; ++i) {
    nextRequest(fakeNow + 50);
    VQCache cache(id);
    EXPECT_FALSE(cache.isExpired("sessionsHash")) << i;
  }
  nextRequest(fakeNow + 60);
  {
    VQCache cache(id);
    EXPECT_TRUE(cache.isExpired("sessionsHash"));
    EXPECT_FALSE(cache.isExpired("default"));
    // A dropped entry takes its lifetime with it: stored again, it stays.
    cache.store("sessionsHash", Map{});
  }
  nextRequest(fakeNow + 7200);
  VQCache cache(id);
  EXPECT_FALSE(cache.isExpired("sessionsHash"));
  EXPECT_TRUE(cache.isExpired("default"));
  EXPECT_FALSE(cache.isExpired("kept"));
}

// An entry with the lifetime "+0s" (a history of thousands of sessions, for
// one) is never written to the row: the next load would only drop it.
TEST(SessionRecordRow, AnEntryThatEndsWithItsRequestIsNotWritten) {
  SessionRecord record("vq_row", 100, "127.0.0.1");
  record.set("gone", Map{{"s1", Map{{"status", "Running"}}}});
  record.setLifetime("gone", 0);
  record.set("kept", Map{{"a", "b"}});
  record.setLifetime("kept", 60);
  const std::string row = record.serialize();
  EXPECT_EQ(row.find("gone"), std::string::npos) << row;
  EXPECT_EQ(row.find("s1"), std::string::npos) << row;
  std::optional<SessionRecord> back = SessionRecord::parse("vq_row", row);
  ASSERT_TRUE(back);
  back->touch(110);
  EXPECT_EQ(back->get("gone"), nullptr);
  ASSERT_NE(back->get("kept"), nullptr);
  EXPECT_EQ(*back->get("kept"), CacheValue(Map{{"a", "b"}}));
}

// A row is written exactly as the JSON library writes the same object
// (key order, escapes, every byte as the code point of its number), so a
// row written by either reads and compares the same. Keys that sort
// before, between and after the store's own "_SESSION_" keys included.
TEST(SessionRecordRow, ARowIsTheJsonLibrarysOwnText) {
  std::string allBytes;
  for (int c = 0; c < 256; ++c) allBytes.push_back(static_cast<char>(c));
  SessionRecord record("vq_\x01\"id\xe9", -5, std::string("127.0.0.1\x7f\x00", 11));
  record.touch(1700000000);
  for (const std::string& key : {std::string("_"), std::string("_SESSION"), std::string("_SESSIONZ"),
                                 std::string("_SESSION_B"), std::string("_SESSION_Z"), std::string("A"),
                                 std::string("z"), std::string("\x7f"), std::string("\xc3"), std::string("\xff"),
                                 std::string(1, '\0'), allBytes})
    record.set(key, key + "!");
  record.set("nested", Map{{allBytes, List{"", CacheValue(), List{}, Map{}, Map{{"\x1f\"\\/", "\b\f\n\r\t"}}}},
                           {"undefined", CacheValue()}});
  record.setLifetime("nested", 120);
  record.setLifetime("z", 7);
  record.setLifetime("A", 0);  // not written, nor its lifetime
  const std::string row = record.serialize();
  EXPECT_EQ(nlohmann::json::parse(row).dump(), row);
  EXPECT_EQ(row.find("\"A\""), std::string::npos) << row;
  std::optional<SessionRecord> back = SessionRecord::parse(record.id(), row);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->differsOnlyInAccessTime());
  EXPECT_EQ(back->serialize(), row);
  EXPECT_EQ(*back->get(allBytes), CacheValue(allBytes + "!"));
}

TEST_F(CacheRecords, LifetimeTexts) {
  struct Case {
    const char* text;
    std::optional<long long> seconds;
  } cases[] = {
      {"+0s", 0}, {"+1m", 60}, {"+2h", 7200}, {"+90s", 90}, {"+1d", std::nullopt},
      {"1m", std::nullopt}, {"+m", std::nullopt}, {"+-1m", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseLifetime(c.text), c.seconds) << c.text;
}

TEST_F(CacheRecords, DeletedRecordAnswersEmptyAndLosesItsRow) {
  const std::string id = "vq_" + kSession + "_VIVerezid-console.example.test_8080";
  {
    VQCache cache(id);
    cache.store("viverezid", Map{{"userislogged", "1"}});
  }
  nextRequest(fakeNow + 1);
  {
    VQCache cache(id);
    cache.deleteSession();
    EXPECT_EQ(cache.retrieve("viverezid"), nullptr);
    EXPECT_TRUE(cache.isExpired("viverezid"));
    EXPECT_EQ(cache.store("viverezid", Map{{"userislogged", "1"}}), nullptr);
    EXPECT_EQ(cache.retrieve("viverezid"), nullptr);
  }
  nextRequest(fakeNow + 1);
  EXPECT_EQ(rows(), 0);
  VQCache cache(id);
  EXPECT_TRUE(cache.isExpired("viverezid"));
}

TEST_F(CacheRecords, OnlyRecordsWithContentAreWritten) {
  {
    VQCache unused("vq_unused");  // made, never stored into
    unused.retrieve("x");
    VQCache used("vq_used");
    used.store("x", Map{});
  }
  nextRequest(fakeNow + 10);
  EXPECT_EQ(row("vq_unused"), "(no row)");
  ASSERT_NE(row("vq_used"), "(no row)");
}

// A loaded record whose only change is its access time costs no write,
// unless the stored time is a day old or an entry's lifetime counts from it.
TEST_F(CacheRecords, AccessTimeAloneIsWrittenOnlyWhenDue) {
  struct Case {
    const char* id;
    long long later;  // seconds from the write to the next load
    bool withLifetime;
    bool changeInPlace;
    bool written;
  } cases[] = {
      {"vq_soon", 10, false, false, false},
      {"vq_almost_a_day", SessionStore::kAccessTimeRefresh - 1, false, false, false},
      {"vq_a_day", SessionStore::kAccessTimeRefresh, false, false, true},
      {"vq_lifetime", 10, true, false, true},
      {"vq_changed_in_place", 10, false, true, true},
  };
  for (const Case& c : cases) {
    {
      VQCache cache(c.id);
      cache.store("x", Map{{"n", "1"}});
      if (c.withLifetime) cache.expire("x", "+2h");
    }
    nextRequest(fakeNow + c.later);
    const std::string before = row(c.id);
    {
      VQCache cache(c.id);
      ASSERT_NE(cache.retrieve("x"), nullptr) << c.id;
      if (c.changeInPlace) (*cache.retrieve("x"))["n"] = "2";
    }
    nextRequest(fakeNow);
    EXPECT_EQ(row(c.id) != before, c.written) << c.id;
    if (c.written) {
      EXPECT_NE(row(c.id).find("\"_SESSION_ATIME\":" + std::to_string(fakeNow)), std::string::npos) << row(c.id);
    }
  }
}

TEST_F(CacheRecords, MisuseIsLoggedAndChangesNothing) {
  VQCache cache("vq_misuse");
  struct Case {
    std::string key;
    CacheValue value;
    std::string log;
  } cases[] = {
      {"", Map{}, "WARNING: VQCache->store() called with empty key.. VQCache"},
      {"k", "plain text", "WARNING: VQCache->store() second param is not a reference.. VQCache"},
      {"k", CacheValue(), "WARNING: VQCache->store() second param is not a reference.. VQCache"},
  };
  for (const Case& c : cases) {
    logLines.clear();
    EXPECT_EQ(cache.store(c.key, c.value), nullptr) << c.log;
    EXPECT_EQ(logLines, std::vector<std::string>{c.log});
  }
  EXPECT_TRUE(cache.isExpired("k"));
  logLines.clear();
  EXPECT_EQ(cache.retrieve(""), nullptr);
  EXPECT_EQ(logLines, std::vector<std::string>{
                          "WARNING: VQCache->retrieve() called with empty key.. VQCache"});
  // Keys of the store's bookkeeping are never entries.
  EXPECT_EQ(cache.store("_SESSION_ATIME", Map{}), nullptr);
}

TEST_F(CacheRecords, UnreadableRowIsLoggedAndStartsAnew) {
  for (const char* bad : {"not json", "[1,2]", "{\"_SESSION_ATIME\":1}",
                          "{\"_SESSION_CTIME\":1,\"_SESSION_ATIME\":1,\"k\":5}",
                          "{\"_SESSION_CTIME\":1,\"_SESSION_ATIME\":1,\"k\":\"\\u0100\"}"}) {
    std::string id = std::string("vq_bad_") + bad;
    putRow(id, bad);
    logLines.clear();
    VQCache cache(id);
    EXPECT_TRUE(cache.isExpired("k")) << bad;
    ASSERT_EQ(logLines.size(), 1u) << bad;
    EXPECT_EQ(logLines[0].rfind("ERROR: ", 0), 0u) << logLines[0];
    cache.store("k", Map{{"v", "new"}});
  }
  nextRequest(fakeNow);
  VQCache cache("vq_bad_not json");
  EXPECT_EQ((*cache.retrieve("k"))["v"].text(), "new");
}

// The decoder recurses, so a row that nests deeper than the limit is
// unreadable (and then replaced) instead of ending the request.
TEST(SessionRecords, NestingDeeperThanTheLimitIsUnreadable) {
  // The record itself is the first level.
  auto nested = [](int levels) {
    return "{\"_SESSION_CTIME\":1,\"_SESSION_ATIME\":1,\"k\":" + std::string(levels - 1, '[') +
           std::string(levels - 1, ']') + "}";
  };
  EXPECT_TRUE(SessionRecord::parse("vq_x", nested(SessionRecord::kMaxDepth)));
  EXPECT_FALSE(SessionRecord::parse("vq_x", nested(SessionRecord::kMaxDepth + 1)));
  EXPECT_FALSE(SessionRecord::parse("vq_x", nested(100000)));
  // Brackets inside texts (an escaped quote included) are no nesting.
  const std::string texts = "{\"_SESSION_CTIME\":1,\"_SESSION_ATIME\":1,\"k\":[\"\\\"" + std::string(100, '[') + "\"]}";
  std::optional<SessionRecord> record = SessionRecord::parse("vq_x", texts);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->get("k")->list().at(0).text(), "\"" + std::string(100, '['));
}

// A stored access time at either end of the 64-bit range cannot overflow
// the lifetime and refresh checks: the time since then saturates.
TEST(SessionRecords, AccessTimesAtTheEndsOfTheRangeSaturate) {
  const long long now = 1'000'000;
  struct Case {
    long long stored;
    bool entryKept;  // an entry with a lifetime of a minute
    bool refreshDue;
  } cases[] = {
      {LLONG_MIN, false, true},
      {LLONG_MIN + 1, false, true},
      {-1, false, true},
      {now - 59, true, false},
      {LLONG_MAX, true, false},  // in the future: no time has passed
  };
  for (const Case& c : cases) {
    std::optional<SessionRecord> record = SessionRecord::parse(
        "vq_x", "{\"_SESSION_CTIME\":1,\"_SESSION_ATIME\":" + std::to_string(c.stored) +
                    ",\"_SESSION_EXPIRE_LIST\":{\"k\":60},\"k\":{}}");
    ASSERT_TRUE(record) << c.stored;
    EXPECT_EQ(record->secondsSinceStoredAccess(now) >= SessionStore::kAccessTimeRefresh, c.refreshDue) << c.stored;
    record->touch(now);
    EXPECT_EQ(record->get("k") != nullptr, c.entryKept) << c.stored;
  }
}

// The write-back is one transaction: when one write fails, none is made.
TEST_F(CacheRecords, WriteBackIsOneTransaction) {
  for (const char* id : {"vq_a", "vq_b"}) VQCache(id).store("x", Map{{"n", "1"}});
  nextRequest(fakeNow + 1);
  const std::string before = row("vq_a");
  ASSERT_TRUE(ManagerDB::DBHandlerPool()["cgisession"]->exec(
      "CREATE TRIGGER full BEFORE INSERT ON sessions WHEN NEW.id = 'vq_b' "
      "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"));
  for (const char* id : {"vq_a", "vq_b"}) (*VQCache(id).retrieve("x"))["n"] = "2";
  EXPECT_EQ(SessionStore::current()->writeBack(), SessionStore::WriteBack::Failed);
  EXPECT_EQ(row("vq_a"), before);
  // A write that carried only access times says so.
  fakeNow += SessionStore::kAccessTimeRefresh;
  { VQCache b("vq_b"); }
  EXPECT_EQ(SessionStore::current()->writeBack(), SessionStore::WriteBack::AccessTimeLost);
  EXPECT_TRUE(logged("ERROR: Cannot store the records"));
}

// A browser session that gets a new id takes all its rows along, and its
// old id never gets a row again, not even from a login sent twice.
TEST_F(CacheRecords, MovingABrowserSessionRetiresItsOldId) {
  SessionStore& store = *SessionStore::current();
  const std::string a(32, 'A'), b(32, 'B'), c(32, 'C');
  store.setBrowserSession(a);
  for (const char* host : {"_manager", "_server"}) VQCache("vq_" + a + host).store("x", Map{{"n", "1"}});
  store.moveBrowserSession(b);
  ASSERT_EQ(store.writeBack(), SessionStore::WriteBack::Stored);
  EXPECT_EQ(ids(), (std::vector<std::string>{"vq_" + a + "_retired", "vq_" + b + "_manager", "vq_" + b + "_server"}));

  // A request still under the old id finds nothing and writes nothing.
  store.setBrowserSession(a);
  {
    VQCache late("vq_" + a + "_manager");
    EXPECT_TRUE(late.isExpired("x"));
    late.store("x", Map{{"n", "late"}});
  }
  EXPECT_EQ(store.writeBack(), SessionStore::WriteBack::Retired);
  EXPECT_EQ(ids().size(), 3u);

  // A login under the old id: its records go to a new id of their own; the
  // marker stays where it is.
  store.setBrowserSession(a);
  VQCache("vq_" + a + "_manager").store("x", Map{{"n", "again"}});
  store.moveBrowserSession(c);
  ASSERT_EQ(store.writeBack(), SessionStore::WriteBack::Stored);
  EXPECT_EQ(ids(), (std::vector<std::string>{"vq_" + a + "_retired", "vq_" + b + "_manager", "vq_" + b + "_server",
                                             "vq_" + c + "_manager"}));
}

// The purge of idle browser sessions, with the clock in the test's hand.
constexpr long long kNow = 2'000'000'000;
constexpr long long kDay = 86400;

const std::string kIdle(32, 'I');
const std::string kActive(32, 'A');

TEST_F(CacheRecords, PurgeTakesIdleSessionsWithAllTheirRowsAtMostOnceAnHour) {
  putAccessed(kIdle, "manager", kNow - 30 * kDay);
  putAccessed(kIdle, "server_22", kNow - 45 * kDay);
  putAccessed(kIdle, "retired", kNow - 31 * kDay);
  putAccessed(kActive, "manager", kNow - 30 * kDay + 1);  // one second short of 30 days
  putAccessed(kActive, "server_22", kNow - 90 * kDay);     // the session's latest row counts
  putRow("viverezid_other_row", "not a row of a browser session");

  EXPECT_EQ(SessionPurge::runIfDue(*SessionStore::current(), kNow), 1);
  EXPECT_EQ(ids(), (std::vector<std::string>{"viverezid_other_row", "vq_" + kActive + "_manager",
                                             "vq_" + kActive + "_server_22"}));
  EXPECT_TRUE(logged("INFO: Removed 1 browser sessions idle for 30 days"));

  // Within the hour nothing runs, however idle a session has become.
  EXPECT_EQ(SessionPurge::runIfDue(*SessionStore::current(), kNow + SessionPurge::kInterval - 60), 0);
  EXPECT_EQ(ids().size(), 3u);
  EXPECT_EQ(SessionPurge::runIfDue(*SessionStore::current(), kNow + SessionPurge::kInterval), 1);
  EXPECT_EQ(ids(), std::vector<std::string>{"viverezid_other_row"});
}

TEST_F(CacheRecords, PurgeSkipsAndLogsUnreadableRows) {
  putAccessed(kIdle, "manager", kNow - 40 * kDay);
  putRow("vq_" + kIdle + "_broken", "not a record");  // goes with its session
  putRow("vq_" + kActive + "_broken", "{\"_SESSION_ATIME\":\"yesterday\"}");
  EXPECT_EQ(SessionPurge::runIfDue(*SessionStore::current(), kNow), 1);
  EXPECT_EQ(ids(), std::vector<std::string>{"vq_" + kActive + "_broken"});
  EXPECT_TRUE(logged("WARNING: Skipping the unreadable row 'vq_" + kActive + "_broken'"));
}

// A purge that fails is logged and tried again an hour later, not by
// every request; the rows stay as they were.
TEST_F(CacheRecords, PurgeThatFailsIsLoggedAndWaitsForTheNextHour) {
  putAccessed(kIdle, "manager", kNow - 40 * kDay);
  ASSERT_TRUE(ManagerDB::DBHandlerPool()["cgisession"]->exec(
      "CREATE TRIGGER full BEFORE DELETE ON sessions BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"));
  EXPECT_EQ(SessionPurge::runIfDue(*SessionStore::current(), kNow), 0);
  EXPECT_TRUE(logged("ERROR: Cannot purge idle browser sessions: database or disk is full"));
  EXPECT_EQ(ids().size(), 1u);
  logLines.clear();
  EXPECT_EQ(SessionPurge::runIfDue(*SessionStore::current(), kNow + 60), 0);
  EXPECT_TRUE(logLines.empty());
  ASSERT_TRUE(ManagerDB::DBHandlerPool()["cgisession"]->exec("DROP TRIGGER full"));
  EXPECT_EQ(SessionPurge::runIfDue(*SessionStore::current(), kNow + SessionPurge::kInterval), 1);
}

TEST_F(CacheRecords, NoSessionDatabaseMeansNoCache) {
  ManagerDB::DBHandlerPool().clear();
  try {
    VQCache cache("vq_x");
    FAIL() << "no exception";
  } catch (const Exception::Error& e) {
    EXPECT_EQ(e.text(), "Cannot connect to data base for server cache");
  }
}

TEST_F(CacheRecords, IdGenerator) {
  EXPECT_EQ(VQCacheIDgenerator::generate_id("vq_claimed"), "vq_claimed");
  for (const char* claimed : {"", "0"}) {
    std::string id = VQCacheIDgenerator::generate_id(claimed);
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  }
}

TEST_F(CacheRecords, SessionDatabaseWithoutItsTableGetsOne) {
  const std::string moved = tree.path("var/db/manager/moved.db");
  { Database empty(moved, true); }
  CONFIG.define("CGI::Session.db.path", moved);
  ManagerDB::DBSessionInit();
  { VQCache cache("vq_moved"); cache.store("k", Map{{"v", "1"}}); }
  nextRequest(fakeNow);
  VQCache cache("vq_moved");
  EXPECT_FALSE(cache.isExpired("k"));
}

// ---- parallel requests of one browser session ------------------------------

// Waits for a child and gives its exit status (or 128 + signal).
int waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// One request of the browser session: lock, load, count, write back, unlock.
int countingRequest(const std::string& recordId) {
  SessionLock::acquire(kSession);
  ManagerDB::DBSessionInit();
  {
    VQCache cache(recordId);
    CacheValue* counter = cache.retrieve("counter");
    if (!counter) counter = cache.store("counter", Map{{"n", "0"}, {"pids", List{}}});
    int n = std::stoi((*counter)["n"].text());
    usleep(500);  // a window in which a parallel request would load the old value
    (*counter)["n"] = std::to_string(n + 1);
    (*counter)["pids"].list().emplace_back(std::to_string(getpid()));
  }
  bool ok = SessionStore::current()->writeBack() == SessionStore::WriteBack::Stored;
  SessionLock::release();
  return ok ? 0 : 1;
}

TEST(BrowserSessionLock, ParallelRequestsOfOneSessionLoseNoWrite) {
  testsupport::TestTree tree;
  CONFIG.clear();
  Main::fillDefaults();
  CONFIG.define("CGI::Session.db.path", tree.sessionDb());
  ManagerDB::createManagerSessionDB(tree.sessionDb());
  const std::string id = "vq_" + kSession + "_h_22";
  constexpr int kProcesses = 8, kRequests = 10;

  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(gate[1]);
      char c;
      while (read(gate[0], &c, 1) < 0 && errno == EINTR) {
      }  // every child starts at once
      int failures = 0;
      for (int r = 0; r < kRequests; ++r) failures += countingRequest(id);
      _exit(failures ? 1 : 0);
    }
    children.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  for (pid_t pid : children) EXPECT_EQ(waitFor(pid), 0);

  ManagerDB::DBSessionInit();
  VQCache cache(id);
  ASSERT_NE(cache.retrieve("counter"), nullptr);
  CacheValue& counter = *cache.retrieve("counter");
  EXPECT_EQ(counter["n"].text(), std::to_string(kProcesses * kRequests));
  EXPECT_EQ(counter["pids"].list().size(), static_cast<std::size_t>(kProcesses * kRequests));
  ManagerDB::DBHandlerPool().clear();
  EXPECT_FALSE(tree.exists("var/db/manager/viverezid_session.db." + kSession + ".lock"));
}

class LockFile : public ::testing::Test {
 protected:
  void SetUp() override {
    CONFIG.clear();
    Main::fillDefaults();
    CONFIG.define("CGI::Session.db.path", tree.sessionDb());
  }
  void TearDown() override { SessionLock::release(); }
  testsupport::TestTree tree;
};

// Runs body in a child process and gives its exit status.
template <typename Body>
int inChild(Body body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  return waitFor(pid);
}

TEST_F(LockFile, OtherProcessesWaitABoundedTime) {
  ASSERT_TRUE(SessionLock::acquire(kSession));
  EXPECT_TRUE(tree.exists("var/db/manager/viverezid_session.db." + kSession + ".lock"));
  // Another request of the same session gives up after its wait.
  EXPECT_EQ(inChild([] {
              SessionLock::closeAfterFork();
              return SessionLock::acquire(kSession, std::chrono::milliseconds(100)) ? 1 : 0;
            }),
            0);
  // Another browser session is not held up.
  EXPECT_EQ(inChild([] {
              SessionLock::closeAfterFork();
              return SessionLock::acquire("another_session", std::chrono::milliseconds(0)) ? 0 : 1;
            }),
            0);
  SessionLock::release();
  EXPECT_FALSE(SessionLock::held());
  EXPECT_FALSE(tree.exists("var/db/manager/viverezid_session.db." + kSession + ".lock"));
  EXPECT_EQ(inChild([] { return SessionLock::acquire(kSession, std::chrono::milliseconds(0)) ? 0 : 1; }),
            0);
}

// A request that issues a new id holds both locks until it gives them
// back together.
TEST_F(LockFile, NewIdIsLockedWhileTheOldOneIsHeld) {
  const std::string fresh = "Fresh_session_id";
  ASSERT_TRUE(SessionLock::acquire(kSession));
  ASSERT_TRUE(SessionLock::acquireAlso(fresh));
  EXPECT_TRUE(SessionLock::holds(kSession) && SessionLock::holds(fresh));
  for (const std::string& id : {kSession, fresh}) {
    EXPECT_EQ(inChild([&id] {
                SessionLock::closeAfterFork();
                return SessionLock::acquire(id, std::chrono::milliseconds(50)) ? 1 : 0;
              }),
              0)
        << id;
  }
  SessionLock::release();
  EXPECT_FALSE(SessionLock::held());
  EXPECT_FALSE(tree.exists("var/db/manager/viverezid_session.db." + kSession + ".lock"));
  EXPECT_FALSE(tree.exists("var/db/manager/viverezid_session.db." + fresh + ".lock"));
}

TEST_F(LockFile, ForkedChildThatLeavesReleaseToItsParent) {
  ASSERT_TRUE(SessionLock::acquire(kSession));
  // A forked process that calls release only closes its copy: the parent's
  // lock and lock file stay.
  EXPECT_EQ(inChild([] {
              SessionLock::release();
              return 0;
            }),
            0);
  EXPECT_TRUE(tree.exists("var/db/manager/viverezid_session.db." + kSession + ".lock"));
  EXPECT_EQ(inChild([] {
              SessionLock::closeAfterFork();
              return SessionLock::acquire(kSession, std::chrono::milliseconds(50)) ? 1 : 0;
            }),
            0);
}

TEST_F(LockFile, DescriptorIsCloseOnExec) {
  ASSERT_TRUE(SessionLock::acquire(kSession));
  const std::string path = SessionLock::pathFor(kSession);
  int found = 0;
  DIR* dir = opendir("/proc/self/fd");
  ASSERT_NE(dir, nullptr);
  while (dirent* entry = readdir(dir)) {
    char target[4096];
    std::string link = std::string("/proc/self/fd/") + entry->d_name;
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0 || std::string(target, n) != path) continue;
    ++found;
    EXPECT_TRUE(fcntl(std::atoi(entry->d_name), F_GETFD) & FD_CLOEXEC);
  }
  closedir(dir);
  EXPECT_EQ(found, 1);
}

// A pool-like grandchild forked while its request held the lock outlives
// that request. It must not keep the session locked.
TEST_F(LockFile, ForkedPoolMustCloseItsCopy) {
  // The pool outlives its parent; it comes back to us to be waited for.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (bool closesItsCopy : {true, false}) {
    int ready[2], hold[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(hold), 0);
    pid_t request = fork();
    ASSERT_GE(request, 0);
    if (request == 0) {
      if (!SessionLock::acquire(kSession)) _exit(2);
      if (fork() == 0) {  // the pool
        if (closesItsCopy) SessionLock::closeAfterFork();
        close(hold[1]);
        pid_t self = getpid();
        if (write(ready[1], &self, sizeof self) != sizeof self) _exit(3);
        char c;
        while (read(hold[0], &c, 1) < 0 && errno == EINTR) {
        }
        _exit(0);
      }
      _exit(0);  // the request ends without giving the lock back
    }
    close(ready[1]);
    close(hold[0]);
    pid_t pool = -1;
    ASSERT_EQ(read(ready[0], &pool, sizeof pool), static_cast<ssize_t>(sizeof pool));
    EXPECT_EQ(waitFor(request), 0);
    EXPECT_EQ(SessionLock::acquire(kSession, std::chrono::milliseconds(200)), closesItsCopy)
        << (closesItsCopy ? "closed" : "kept");
    SessionLock::release();
    close(hold[1]);  // the pool ends
    close(ready[0]);
    EXPECT_EQ(waitFor(pool), 0);
  }
}

}  // namespace
