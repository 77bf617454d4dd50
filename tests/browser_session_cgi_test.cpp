// The browser session through the real executable: a login gives the
// browser a new id and retires the one it brought; the page that goes out
// tells what was stored; input that could hold a request or crash it is
// bounded; the session database stays small.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/CgiRunner.h"
#include "tests/support/ConsoleBrowser.h"
#include "tests/support/TemplateDump.h"

namespace {

using testsupport::ConsoleBrowser;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::TemplateDump;
using testsupport::TestTree;
using Rows = std::vector<std::string>;

const std::string kPlanted = "Planted0SessionIdOfThirtyTwoChar";
const std::string kUnderscores(32, '_');
const std::string kLoginForm = "viverezid_login=viverezid&viverezid_pass=viverezid";

std::string managerRecordOf(const std::string& id) { return "vq_" + id + "_VIVerezid-console.example.test_8080"; }
std::string retiredMarkerOf(const std::string& id) { return "vq_" + id + "_retired"; }

// A private tree with the test templates and both databases made.
std::unique_ptr<TestTree> consoleTree() {
  auto tree = std::make_unique<TestTree>();
  testsupport::installTestTemplates(*tree);
  tree->writeConfig("");
  EXPECT_EQ(testsupport::cgiGet(*tree, "").status, 0);
  return tree;
}

std::string sessionSql(const TestTree& tree, const std::string& statements) {
  RunResult r = testsupport::runProgram({"sqlite3", tree.sessionDb()}, statements);
  EXPECT_EQ(r.err, "") << statements.substr(0, 200);
  return r.out;
}

// The ids of the rows of browser session id: exactly those that begin with
// "vq_" + id + "_".
Rows rowsOf(const TestTree& tree, const std::string& id) {
  const std::string prefix = "vq_" + id + "_";
  Rows rows;
  std::string out = sessionSql(tree, "SELECT id FROM sessions WHERE substr(id, 1, " + std::to_string(prefix.size()) +
                                         ") = '" + prefix + "' ORDER BY id;\n");
  for (std::size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
    rows.push_back(out.substr(start, end - start));
  return rows;
}

std::vector<std::string> lockFiles(const TestTree& tree) {
  std::vector<std::string> locks;
  for (const std::string& name : testsupport::directoryEntries(tree.path("var/db/manager")))
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0) locks.push_back(name);
  return locks;
}

// Every write to the session table fails, as on a full disk.
void failWrites(const TestTree& tree) {
  std::string statements;
  for (const char* event : {"INSERT", "UPDATE", "DELETE"})
    statements += std::string("CREATE TRIGGER full_") + event + " BEFORE " + event +
                  " ON sessions BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;\n";
  sessionSql(tree, statements);
}

void allowWrites(const TestTree& tree) {
  sessionSql(tree, "DROP TRIGGER full_INSERT; DROP TRIGGER full_UPDATE; DROP TRIGGER full_DELETE;\n");
}

// A record row as the console writes it, with the given entries (JSON
// members) and access time.
std::string recordJson(const std::string& id, const std::string& entries, long long accessed) {
  return "{" + entries + (entries.empty() ? "" : ",") + "\"_SESSION_ATIME\":" + std::to_string(accessed) +
         ",\"_SESSION_CTIME\":1,\"_SESSION_EXPIRE_LIST\":{},\"_SESSION_ID\":\"" + id +
         "\",\"_SESSION_REMOTE_ADDR\":\"\"}";
}

void putRow(const TestTree& tree, const std::string& id, const std::string& text) {
  std::string quoted;
  for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  sessionSql(tree, "INSERT OR REPLACE INTO sessions (id, a_session) VALUES ('" + id + "', '" + quoted + "');\n");
}

const std::string kAdminLogin =
    R"("viverezid":{"isadmin":"1","manager_profile":"Administrator","user_is_guest":null,)"
    R"("userislogged":"1","username":"viverezid"})";

// A login, registered or guest, gives the browser a new id from then on:
// whoever planted the id it brought is not logged in with it.
TEST(BrowserSessionIds, LoginsGiveANewIdAndRetireTheOldOne) {
  struct Case {
    const char* what;
    std::string planted;                  // the id the browser brings; "" for none
    std::string form;                     // the login form
    std::optional<std::string> loggedIn;  // userIsLogged afterwards; nothing: refused
  } cases[] = {
      {"registered user", kPlanted, kLoginForm, "1"},
      {"guest", kPlanted, "viverezid_login_as_guest=1", "guest"},
      {"an id of 32 underscores", kUnderscores, kLoginForm, "1"},
      {"a browser without a cookie", "", kLoginForm, "1"},
      {"refused login", kPlanted, "viverezid_login=viverezid&viverezid_pass=wrong", std::nullopt},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TestTree> tree = consoleTree();
    // Another browser session, logged in before: nothing of it may change.
    ConsoleBrowser other(*tree);
    ASSERT_EQ(other.login("viverezid", "viverezid").var("userIsLogged"), "1") << c.what;
    const Rows otherRows = rowsOf(*tree, other.sessionId());

    ConsoleBrowser attacker(*tree), victim(*tree);
    if (!c.planted.empty()) {
      // The attacker's page under the id stores the session's first record,
      // and leaves the cookie it came with alone.
      attacker.setSessionId(c.planted);
      EXPECT_EQ(attacker.get("action=showManager").var("CURRENT_SESSIONID"), std::nullopt) << c.what;
      victim.setSessionId(c.planted);
    } else {
      // A browser without a cookie is handed one.
      EXPECT_EQ(victim.get("").var("CURRENT_SESSIONID").value_or("").size(), 32u) << c.what;
      attacker.setSessionId(victim.sessionId());
    }
    const std::string before = victim.sessionId();
    ASSERT_EQ(before.size(), 32u) << c.what;
    const Rows rowsBefore = rowsOf(*tree, before);

    TemplateDump page = victim.post("action=userLogin", c.form);
    EXPECT_EQ(page.var("userIsLogged"), c.loggedIn.value_or("0")) << c.what;
    if (!c.loggedIn) {
      EXPECT_EQ(page.var("CURRENT_SESSIONID"), std::nullopt) << c.what;
      EXPECT_EQ(victim.sessionId(), before) << c.what;
      EXPECT_EQ(rowsOf(*tree, before), rowsBefore) << c.what;
      continue;
    }
    const std::string issued = victim.sessionId();
    EXPECT_EQ(issued.size(), 32u) << c.what;
    EXPECT_NE(issued, before) << c.what;
    // Every row moved to the new id; only the marker of the retired id stays.
    EXPECT_EQ(rowsOf(*tree, before), Rows{retiredMarkerOf(before)}) << c.what;
    const Rows moved = rowsOf(*tree, issued);
    EXPECT_NE(std::find(moved.begin(), moved.end(), managerRecordOf(issued)), moved.end()) << c.what;
    EXPECT_EQ(rowsOf(*tree, other.sessionId()), otherRows) << c.what;

    // The old id is worth nothing: its pages run logged out, show no error,
    // leave the cookie alone and store nothing.
    TemplateDump stolen = attacker.get("action=showManager");
    EXPECT_EQ(stolen.var("userIsLogged"), std::nullopt) << c.what;
    EXPECT_EQ(stolen.var("SHOWERRORPAGE"), std::nullopt) << c.what;
    EXPECT_EQ(stolen.var("CURRENT_SESSIONID"), std::nullopt) << c.what;
    EXPECT_EQ(attacker.last().err, "") << c.what;
    EXPECT_EQ(rowsOf(*tree, before), Rows{retiredMarkerOf(before)}) << c.what;

    // The browser that logged in stays logged in, and so does the other one.
    EXPECT_EQ(victim.get("action=showManager").var("userIsLogged"), c.loggedIn) << c.what;
    EXPECT_EQ(other.get("action=showManager").var("userIsLogged"), "1") << c.what;
    EXPECT_EQ(lockFiles(*tree), std::vector<std::string>{}) << c.what;
  }
}

// The page goes out after the write-back, so it says when the browser
// session could not be stored or read; what concerns only an access time is
// never shown.
TEST(BrowserSessionIds, PagesTellWhatWasStored) {
  using Arrange = std::function<void(const TestTree&, const std::string& id)>;
  const Arrange diskFull = [](const TestTree& tree, const std::string&) { failWrites(tree); };
  struct Case {
    const char* what;
    bool loggedInFirst;
    Arrange arrange;
    std::string query, form;
    std::optional<std::string> message;  // ERRORMESSAGE of the error page; nothing: the ordinary page
    std::optional<std::string> loggedInAfter;  // userIsLogged of the next page, writes allowed again
    bool asNobody = false;
  } cases[] = {
      {"a login that cannot be stored", false, diskFull, "action=userLogin", kLoginForm, "session.not.stored",
       std::nullopt},
      {"a logout that cannot be stored", true, diskFull, "action=logout", "", "session.not.stored", "1"},
      {"a read-only session database", true,
       [](const TestTree& tree, const std::string&) { chmod(tree.sessionDb().c_str(), 0400); }, "action=logout", "",
       "session.not.stored", "1", true},
      {"a damaged session database", true,
       [](const TestTree& tree, const std::string&) {
         for (const char* journal : {"-wal", "-shm"}) ::unlink((tree.sessionDb() + journal).c_str());
         std::ofstream(tree.sessionDb(), std::ios::trunc) << std::string(4096, 'x');
       },
       "action=showManager", "", "session.not.read", std::nullopt},
      {"only an access time a day old, which cannot be written", true,
       [](const TestTree& tree, const std::string& id) {
         for (const std::string& row : rowsOf(tree, id)) {
           std::string text = sessionSql(tree, "SELECT a_session FROM sessions WHERE id = '" + row + "';\n");
           text.pop_back();  // the line end
           const std::size_t at = text.find("\"_SESSION_ATIME\":") + 17;
           putRow(tree, row, text.replace(at, text.find(',', at) - at, "1000"));
         }
         failWrites(tree);
       },
       "action=showManager", "", std::nullopt, "1"},
  };
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  for (const Case& c : cases) {
    std::unique_ptr<TestTree> tree = consoleTree();
    ConsoleBrowser browser(*tree, c.asNobody);
    if (c.asNobody) tree->giveDatabasesToNobody();
    browser.get("");  // the browser's id
    if (c.loggedInFirst) {
      ASSERT_EQ(browser.login("viverezid", "viverezid").var("userIsLogged"), "1") << c.what;
      browser.get("action=showManager");  // the rows moved by the login take their new id
    }
    const std::string id = browser.sessionId();
    const Rows rowsBefore = c.message == "session.not.read" ? Rows{} : rowsOf(*tree, id);
    c.arrange(*tree, id);

    TemplateDump page = c.form.empty() ? browser.get(c.query) : browser.post(c.query, c.form);
    EXPECT_EQ(page.var("SHOWERRORPAGE"), c.message ? std::optional<std::string>("1") : std::nullopt) << c.what;
    EXPECT_EQ(page.var("ERRORMESSAGE"), c.message) << c.what;
    // The browser keeps its id: nothing was issued.
    EXPECT_EQ(page.var("CURRENT_SESSIONID"), std::nullopt) << c.what;
    EXPECT_EQ(browser.sessionId(), id) << c.what;
    if (c.message == "session.not.read") continue;
    EXPECT_EQ(rowsOf(*tree, id), rowsBefore) << c.what;

    // Once the database takes writes again, the next page agrees with the
    // one before: what could not be stored did not happen.
    if (c.asNobody) {
      chmod(tree->sessionDb().c_str(), 0600);
    } else {
      allowWrites(*tree);
    }
    EXPECT_EQ(browser.get("action=showManager").var("userIsLogged"), c.loggedInAfter) << c.what;
  }
}

// Input that could hold a request for ever or crash it is bounded.
TEST(BrowserSessionIds, InputIsBounded) {
  constexpr long long longAgo = LLONG_MIN;
  struct Case {
    const char* what;
    std::function<RunOptions(const TestTree&)> arrange;  // the request, and the tree before it
    std::function<void(const TestTree&, const RunResult&, const TemplateDump&)> check;
  } cases[] = {
      {"a form body that stops short while its sender stays",
       [](const TestTree&) {
         RunOptions options;
         options.env = {{"QUERY_STRING", "page=body&action=userLogin"},
                        {"CONTENT_LENGTH", "500"},
                        {"HTTP_COOKIE", "CGISESSID=" + kPlanted},
                        {"VIVEREZID_TEST_REPLY_DEADLINE_MS", "300"}};
         options.input = kLoginForm;
         options.senderStays = true;
         return options;
       },
       [](const TestTree& tree, const RunResult&, const TemplateDump& page) {
         EXPECT_EQ(page.var("SHOWERRORPAGE"), "1");
         EXPECT_EQ(page.var("ERRORMESSAGE"), "request.body.incomplete");
         EXPECT_EQ(rowsOf(tree, kPlanted), Rows{});  // nothing done
       }},
      {"a form body that ends before CONTENT_LENGTH",
       [](const TestTree&) {
         RunOptions options;
         options.env = {{"QUERY_STRING", "page=body&action=userLogin"},
                        {"CONTENT_LENGTH", "500"},
                        {"HTTP_COOKIE", "CGISESSID=" + kPlanted}};
         options.input = kLoginForm;
         return options;
       },
       [](const TestTree&, const RunResult&, const TemplateDump& page) {
         EXPECT_EQ(page.var("userIsLogged"), "1");  // what came is the body
       }},
      {"a stored record nested 100000 levels deep",
       [](const TestTree& tree) {
         putRow(tree, managerRecordOf(kPlanted),
                recordJson(kPlanted, "\"viverezid\":" + std::string(100000, '[') + std::string(100000, ']'), 1));
         RunOptions options;
         options.env = {{"QUERY_STRING", "page=body&action=showManager"}, {"HTTP_COOKIE", "CGISESSID=" + kPlanted}};
         return options;
       },
       [](const TestTree& tree, const RunResult&, const TemplateDump& page) {
         EXPECT_EQ(page.var("userIsLogged"), std::nullopt);
         EXPECT_EQ(page.var("SHOWERRORPAGE"), std::nullopt);
         // The unreadable row was replaced.
         EXPECT_LT(std::stoll(sessionSql(tree, "SELECT length(a_session) FROM sessions WHERE id = '" +
                                                   managerRecordOf(kPlanted) + "';\n")),
                   1000);
       }},
      {"an access time at the smallest 64-bit number",
       [](const TestTree& tree) {
         std::string record = recordJson(kPlanted, kAdminLogin, longAgo);
         record.replace(record.find("\"_SESSION_EXPIRE_LIST\":{}"), 25, "\"_SESSION_EXPIRE_LIST\":{\"viverezid\":7200}");
         putRow(tree, managerRecordOf(kPlanted), record);
         RunOptions options;
         options.env = {{"QUERY_STRING", "page=body&action=showManager"}, {"HTTP_COOKIE", "CGISESSID=" + kPlanted}};
         return options;
       },
       [](const TestTree&, const RunResult&, const TemplateDump& page) {
         // Its last access is as long ago as can be: the login ran out.
         EXPECT_EQ(page.var("userIsLogged"), std::nullopt);
       }},
      {"a session database at a path of its own",
       [](const TestTree& tree) {
         tree.writeConfig("CGI::Session.db.path=\"" + tree.path("var/db/manager/moved.db") + "\"\n");
         RunOptions options;
         options.env = {{"QUERY_STRING", "page=body&action=showManager"}, {"HTTP_COOKIE", "CGISESSID=" + kPlanted}};
         return options;
       },
       [](const TestTree& tree, const RunResult&, const TemplateDump&) {
         struct stat st {};
         ASSERT_EQ(stat(tree.path("var/db/manager/moved.db").c_str(), &st), 0);
         EXPECT_EQ(st.st_mode & 07777, 0600u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<TestTree> tree = consoleTree();
    RunOptions options = c.arrange(*tree);
    options.timeoutSeconds = 20;
    const RunResult r = testsupport::runViverezid(*tree, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(r.timedOut);
    TemplateDump page;
    try {
      page = testsupport::parseHtmlResponse(r.out);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    c.check(*tree, r, page);
  }
}

// The form body is read before the browser-session lock is taken: a client
// that is slow to send holds up no other request of its browser session.
TEST(BrowserSessionIds, SlowFormBodyHoldsNoLock) {
  std::unique_ptr<TestTree> tree = consoleTree();
  RunOptions slow;
  slow.env = {{"QUERY_STRING", "page=body&action=userLogin"},
              {"CONTENT_LENGTH", "500"},
              {"HTTP_COOKIE", "CGISESSID=" + kPlanted},
              {"VIVEREZID_TEST_REPLY_DEADLINE_MS", "5000"}};
  slow.input = "viverezid_login=";
  slow.senderStays = true;
  std::atomic<bool> slowEnded{false};
  RunResult slowResult;
  std::thread sender([&] {
    slowResult = testsupport::runViverezid(*tree, slow);
    slowEnded = true;
  });
  usleep(300 * 1000);  // the slow request is waiting for its body by now
  RunResult other = testsupport::cgiGet(*tree, "page=body&action=showManager", kPlanted);
  EXPECT_FALSE(slowEnded) << "the other request waited for the slow one";
  sender.join();
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_NO_THROW(testsupport::parseHtmlResponse(other.out));
  EXPECT_EQ(testsupport::parseHtmlResponse(slowResult.out).var("ERRORMESSAGE"), "request.body.incomplete");
}

// The session database runs in write-ahead-log mode, and browser sessions
// idle for 30 days go, all their rows together, by exact prefix.
TEST(BrowserSessionIds, IdleSessionsArePurged) {
  std::unique_ptr<TestTree> tree = consoleTree();
  const long long now = time(nullptr), day = 86400;
  // An id of underscores: as a LIKE pattern its prefix would match the
  // recent session's rows too.
  const std::string idle = "Idle" + std::string(28, '_');
  const std::string recent = "IdleRecentSessionOfThirtyTwoChrs";
  const std::string broken = "BrokenRowSessionOfThirtyTwoChars";
  putRow(*tree, managerRecordOf(idle), recordJson(idle, kAdminLogin, now - 31 * day));
  putRow(*tree, "vq_" + idle + "_server.example.test_22", recordJson(idle, "", now - 32 * day));
  putRow(*tree, retiredMarkerOf(idle), recordJson(idle, "", now - 40 * day));
  putRow(*tree, managerRecordOf(recent), recordJson(recent, kAdminLogin, now - 29 * day));
  putRow(*tree, "vq_" + recent + "_server.example.test_22", recordJson(recent, "", now - 60 * day));
  putRow(*tree, managerRecordOf(broken), "not a record");
  sessionSql(*tree, "PRAGMA user_version = 0;\n");  // no purge yet

  ASSERT_EQ(testsupport::cgiGet(*tree, "", kPlanted).status, 0);
  EXPECT_EQ(rowsOf(*tree, idle), Rows{});
  EXPECT_EQ(rowsOf(*tree, recent).size(), 2u);
  EXPECT_EQ(rowsOf(*tree, broken).size(), 1u);  // unreadable: skipped
  EXPECT_EQ(sessionSql(*tree, "PRAGMA journal_mode;\n"), "wal\n");

  // At most once an hour.
  putRow(*tree, managerRecordOf(idle), recordJson(idle, kAdminLogin, now - 31 * day));
  ASSERT_EQ(testsupport::cgiGet(*tree, "", kPlanted).status, 0);
  EXPECT_EQ(rowsOf(*tree, idle).size(), 1u);
}

}  // namespace
