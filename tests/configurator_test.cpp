/*
 * Exercises the manager configuration store against a freshly bootstrapped SQLite file that is
 * installed as the global CFG_DBH handle, which VIVerezidConfigurator reads and writes through. A
 * second connection to the same file, `other`, acts as a parallel request: it reads rows back,
 * injects rows, triggers and indexes behind the store's back, and probes for leftover locks. Log
 * output goes through a sink into the global logLines, so tests can compare exact lines. The
 * fixture must build the database before installing the handle, and it must drop both connections
 * and the sink in TearDown, so no test sees another's state.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "managerdb/Database.h"
#include "managerdb/DatabaseBootstrap.h"
#include "managerdb/VIVerezidConfigurator.h"
#include "managerdb/VIVerezidLogin.h"
#include "startup/ConfigStore.h"
#include "startup/Exception/Exceptions.h"
#include "startup/VIVerezidLog.h"
#include "tests/support/CgiRunner.h"

namespace {

using Names = std::vector<std::string>;
// Short names for the two directions that the ordered-list calls take.
constexpr SortDirection kAsc = SortDirection::Ascending;
constexpr SortDirection kDesc = SortDirection::Descending;

// This is a global because the sink is a plain function pointer and cannot capture the fixture.
std::vector<std::string> logLines;
// The first argument is dropped; the text kept is the whole formatted line, including its level
// prefix and the class name at the end.
void captureLog(const std::string&, const std::string& text) { logLines.push_back(text); }

// A configuration database of its own, as the bootstrap makes it, behind
// CFG_DBH.
class Configurator : public ::testing::Test {
 protected:
  void SetUp() override {
    // CONFIG is reset and refilled with defaults before the test's own keys are defined, so no
    // setting carries over from a previous test.
    CONFIG.clear();
    Main::fillDefaults();
    // The DEBUG level lets debug lines reach the sink; LogLines expects several of them.
    CONFIG.define("SessionLogLevel", "DEBUG");
    // The session id becomes the prefix of server_no_manager ids: host "h1" is stored under
    // kSession followed by "h1".
    CONFIG.define("CGI::SessionId", kSession);
    VIVerezidLog::setSink(captureLog);
    logLines.clear();
    path = tree.path("var/db/manager/viverezid_conf.db");
    // The bootstrap creates the tables and seeds them: a "viverezid" user with kInitialPassword
    // and a "localhost" server for that user. This is why the counts start at "0 0 1 0" and the
    // user count at one.
    ManagerDB::createManagerDB(path);
    ManagerDB::setCFG_DBH(std::make_unique<Database>(path, false));
    // This second handle on the same file sees only committed data, so the tests can tell whether
    // a write has actually reached the file.
    other = std::make_unique<Database>(path, false);  // a parallel request
  }
  void TearDown() override {
    // Both connections and the sink are released, so the next test's SetUp opens a new file and
    // logLines receives no stray lines.
    other.reset();
    ManagerDB::setCFG_DBH(nullptr);
    VIVerezidLog::setSink(nullptr);
  }

  // Runs sql on the other connection; returns column 0 of the rows.
  Names query(const std::string& sql) {
    Statement statement(*other, sql);
    Names out;
    // SQL NULL is rendered as "(null)" so it is not confused with empty text.
    while (statement.step() == SQLITE_ROW)
      out.push_back(statement.isNull(0) ? "(null)" : statement.text(0));
    return out;
  }

  void addServer(const std::string& user, const std::string& name, const std::string& host,
                 const std::string& port) {
    // In a void helper, ASSERT_TRUE only returns from the helper, not from the test; the name is
    // streamed into the message to show which server failed. The name is passed on its own, so the
    // name slot in the values stays empty.
    ASSERT_TRUE(cfg.add_vqserver(name, {user, std::nullopt, host, port})) << name;
  }

  // Exactly 32 characters, the length the constant's text describes.
  static constexpr const char* kSession = "S3ssionIdOfThirtyTwoCharacters_z";
  testsupport::TestTree tree;
  std::string path;
  std::unique_ptr<Database> other;
  // The configurator holds no handle of its own and works through the global CFG_DBH. Replacing
  // the handle mid-test therefore changes what cfg reads.
  VIVerezidConfigurator cfg;
};

template <typename F>
std::string plainFailure(F f) {
  // Only Exception::Plain is caught and turned into its text. Any other exception escapes and
  // fails the test, and no exception at all gives the marker string.
  try {
    f();
  } catch (const Exception::Plain& e) {
    return e.text();
  }
  return "(nothing thrown)";
}

TEST_F(Configurator, ManagerOptions) {
  // An option that was never set reads as nullopt, and setting it again replaces the row rather
  // than adding one, as the count of 1 below shows.
  EXPECT_EQ(cfg.get_viverezid_param("allowManagerCreateUser"), std::nullopt);
  EXPECT_TRUE(cfg.set_viverezid_param("allowManagerCreateUser", "1"));
  EXPECT_EQ(cfg.get_viverezid_param("allowManagerCreateUser"), "1");
  EXPECT_TRUE(cfg.set_viverezid_param("allowManagerCreateUser", "0"));
  EXPECT_EQ(cfg.get_viverezid_param("allowManagerCreateUser"), "0");
  EXPECT_EQ(query("SELECT count(*) FROM manager_option"), Names{"1"});
  EXPECT_EQ(plainFailure([&] { cfg.get_viverezid_param(""); }), "Wrong parameter");

  // This writes the configurations table instead of manager_option. The result only reports
  // whether the statement ran, which is why a key with no row still gives true.
  EXPECT_TRUE(cfg.set_restriction_conn("allowManagerConfig", "Allow_Some"));
  EXPECT_EQ(query("SELECT value FROM configurations WHERE key = 'allowManagerConfig'"),
            Names{"Allow_Some"});
  EXPECT_TRUE(cfg.set_restriction_conn("noSuchKey", "x"));  // ran; no row matched
}

TEST_F(Configurator, FailedOptionWriteIsReportedAndRolledBack) {
  // The trigger lives in the shared file, so it also fires for writes made on cfg's connection.
  ASSERT_TRUE(other->exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON manager_option WHEN NEW.\"key\" = 'bad' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  EXPECT_FALSE(cfg.set_viverezid_param("bad", "1"));
  // A nonzero autocommit means no transaction is open on the handle; a failed write that left one
  // open would block every later write.
  EXPECT_NE(sqlite3_get_autocommit(ManagerDB::CFG_DBH()->raw()), 0) << "transaction left open";
  // The next write is a transaction of its own again and is committed.
  EXPECT_TRUE(cfg.set_viverezid_param("good", "1"));
  EXPECT_EQ(query("SELECT key FROM manager_option"), Names{"good"});
}

TEST_F(Configurator, TransactionsNest) {
  // Committing with no open transaction returns false instead of succeeding silently.
  EXPECT_FALSE(cfg.commit_transaction());  // nothing to commit
  ASSERT_TRUE(cfg.begin_transaction());
  ASSERT_TRUE(cfg.begin_transaction());
  ASSERT_TRUE(cfg.add_viverezid_user("m1", "manager"));
  // Because a transaction is already open, this write joins it rather than committing on its own.
  ASSERT_TRUE(cfg.set_viverezid_param("allowManagerCreateUser", "1"));  // nests too
  ASSERT_TRUE(cfg.commit_transaction());
  // The count of 1 is only the bootstrap user: m1 stays invisible to the other connection until
  // the outermost commit.
  EXPECT_EQ(query("SELECT count(*) FROM manager_user"), Names{"1"}) << "inner commit reached the file";
  ASSERT_TRUE(cfg.commit_transaction());
  EXPECT_EQ(query("SELECT count(*) FROM manager_user"), Names{"2"});
  EXPECT_EQ(query("SELECT value FROM manager_option"), Names{"1"});
}

TEST_F(Configurator, ManagerUsers) {
  EXPECT_TRUE(cfg.add_viverezid_user("m1", "manager"));
  EXPECT_TRUE(cfg.add_viverezid_user("a1", "admin"));
  // The count of 3 is m1, a1 and the bootstrap user.
  EXPECT_EQ(cfg.get_viverezid_user_count(), 3);

  // Tri-state answers.
  EXPECT_EQ(cfg.is_viverezid_user_admin("a1"), true);
  EXPECT_EQ(cfg.is_viverezid_user_admin("viverezid"), true);
  EXPECT_EQ(cfg.is_viverezid_user_admin("m1"), false);
  // The answers are true, false, or nullopt for a name with no row.
  EXPECT_EQ(cfg.is_viverezid_user_admin("nobody"), std::nullopt);
  EXPECT_EQ(cfg.check_viverezid_user_password("m1", ""), false);  // empty form never matches
  EXPECT_EQ(cfg.check_viverezid_user_password("nobody", "x"), std::nullopt);
  ASSERT_TRUE(other->exec("INSERT INTO manager_user (level, name, password) VALUES (1, 'n1', NULL)"));
  // A user whose password is NULL cannot be checked at all and gives nullopt, which is different
  // from a wrong password.
  EXPECT_EQ(cfg.check_viverezid_user_password("n1", "x"), std::nullopt);
  EXPECT_EQ(cfg.check_viverezid_user_password("viverezid", ManagerDB::kInitialPassword), true);

  EXPECT_TRUE(cfg.set_viverezid_user_password("m1", "secret1"));
  EXPECT_EQ(cfg.check_viverezid_user_password("m1", "secret1"), true);
  EXPECT_EQ(cfg.check_viverezid_user_password("m1", "secret2"), false);
  const std::string stored = query("SELECT password FROM manager_user WHERE name = 'm1'").at(0);
  // The column holds a hash in the form check_login verifies, not the plain text.
  EXPECT_TRUE(VIVerezidLogin::check_login("m1", stored, "secret1"));
  EXPECT_EQ(plainFailure([&] { cfg.set_viverezid_user_password("nobody", "x"); }),
            "User 'nobody' does not exist");

  // Rows are {name, password, level}; a manager has level "1" and an admin level "0".
  EXPECT_EQ(cfg.get_viverezid_user_hashref("m1"), (ManagerUserRow{"m1", stored, "1"}));
  EXPECT_EQ(cfg.get_viverezid_user_hashref("nobody"), std::nullopt);
  EXPECT_EQ(plainFailure([&] { cfg.get_viverezid_user_hashref(""); }), "Wrong parameter");

  // Adding an existing name replaces the row and empties its password.
  EXPECT_TRUE(cfg.add_viverezid_user("m1", "admin"));
  EXPECT_EQ(cfg.get_viverezid_user_hashref("m1"), (ManagerUserRow{"m1", "", "0"}));
  EXPECT_EQ(cfg.check_viverezid_user_password("m1", "secret1"), false);

  // Deleting a name that does not exist still returns true. The count goes from 4, including the
  // hand-inserted n1, back to 3.
  EXPECT_TRUE(cfg.del_viverezid_user("n1"));
  EXPECT_TRUE(cfg.del_viverezid_user("nobody"));
  EXPECT_EQ(cfg.get_viverezid_user_count(), 3);
}

TEST_F(Configurator, UserListOrders) {
  cfg.add_viverezid_user("zed", "manager");
  cfg.add_viverezid_user("amy", "admin");
  cfg.add_viverezid_user("bob", "manager");
  // Level ties are broken by a second query: only the level order is asked.
  auto levelsOf = [&](const Names& names) {
    std::string out;
    // Each name maps to "0" for an admin and "1" for a manager; value() throws for a name that no
    // longer exists.
    for (const std::string& n : names) out += cfg.is_viverezid_user_admin(n).value() ? "0" : "1";
    return out;
  };
  EXPECT_EQ(cfg.get_viverezid_user_list(), (Names{"amy", "bob", "viverezid", "zed"}));
  EXPECT_EQ(cfg.get_viverezid_user_list(1, kDesc), (Names{"zed", "viverezid", "bob", "amy"}));
  // Order 1 sorts by name and order 2 by level, with admins first. Order 0 and the unknown order 7
  // both fall back to name order.
  EXPECT_EQ(levelsOf(cfg.get_viverezid_user_list(2)), "0011");
  EXPECT_EQ(levelsOf(cfg.get_viverezid_user_list(2, kDesc)), "1100");
  EXPECT_EQ(cfg.get_viverezid_user_list(0), (Names{"amy", "bob", "viverezid", "zed"}));
  EXPECT_EQ(cfg.get_viverezid_user_list(7, kDesc), (Names{"zed", "viverezid", "bob", "amy"}));
  // Asked again in the first order, within the same process.
  EXPECT_EQ(cfg.get_viverezid_user_list(), (Names{"amy", "bob", "viverezid", "zed"}));
}

// A page of a list is one statement: every order, both directions, ties
// broken the same way on every page, so that paging neither skips nor
// repeats an entry.
TEST_F(Configurator, ListPages) {
  cfg.add_viverezid_user("zed", "manager");
  cfg.add_viverezid_user("amy", "admin");
  cfg.add_viverezid_user("bob", "manager");
  auto users = [&](int order, SortDirection direction, long long offset, long long limit) {
    std::string out;
    for (const ManagerUserRow& row : cfg.get_viverezid_user_page(order, direction, offset, limit))
      out += row.name + ":" + row.level + (row.password.empty() ? " " : "(password read) ");
    return out;
  };
  // An offset and limit cut the page, and a limit of -1 means no limit. Level ties are broken by
  // name in both directions, so order 2 descending gives zed before bob. No row ever shows
  // "(password read)": the page rows come back with empty passwords, even for the bootstrap user.
  EXPECT_EQ(users(1, kAsc, 0, -1), "amy:0 bob:1 viverezid:0 zed:1 ");
  EXPECT_EQ(users(1, kDesc, 1, 2), "viverezid:0 bob:1 ");
  EXPECT_EQ(users(2, kAsc, 0, -1), "amy:0 viverezid:0 bob:1 zed:1 ");
  EXPECT_EQ(users(2, kDesc, 0, 3), "zed:1 bob:1 viverezid:0 ");
  EXPECT_EQ(users(0, kAsc, 3, 10), "zed:1 ");
  EXPECT_EQ(users(1, kAsc, 4, 10), "");

  // Stored in an order of their own; "dup" twice, on purpose.
  addServer("u", "m", "h2", "22");
  addServer("u", "dup", "h9", "80");
  addServer("u", "a", "h2", "2200");
  addServer("u", "dup", "h1", "22");
  addServer("w", "b", "h0", "1");
  auto servers = [&](int order, SortDirection direction, long long offset, long long limit) {
    std::string out;
    for (const ServerRow& row : cfg.get_vqserver_page("u", order, direction, offset, limit))
      out += row.user_name + ":" + row.name + "@" + row.hostname + ":" + row.portnumber + " ";
    return out;
  };
  struct Case {
    int order;
    SortDirection direction;
    const char* all;
  } cases[] = {
      {1, kAsc, "u:a@h2:2200 u:dup@h9:80 u:dup@h1:22 u:m@h2:22 "},
      {1, kDesc, "u:m@h2:22 u:dup@h1:22 u:dup@h9:80 u:a@h2:2200 "},
      {2, kAsc, "u:dup@h1:22 u:a@h2:2200 u:m@h2:22 u:dup@h9:80 "},
      {2, kDesc, "u:dup@h9:80 u:m@h2:22 u:a@h2:2200 u:dup@h1:22 "},
      {3, kAsc, "u:dup@h1:22 u:m@h2:22 u:dup@h9:80 u:a@h2:2200 "},
      {3, kDesc, "u:a@h2:2200 u:dup@h9:80 u:m@h2:22 u:dup@h1:22 "},
      {0, kAsc, "u:a@h2:2200 u:dup@h9:80 u:dup@h1:22 u:m@h2:22 "},
  };
  for (const Case& c : cases) {
    // The label for failure messages: the order number, plus " DESC" for the descending direction.
    const std::string what = std::to_string(c.order) + (c.direction == kDesc ? " DESC" : "");
    EXPECT_EQ(servers(c.order, c.direction, 0, -1), c.all) << what;
    // Three pages, covering rows 0, 1–2 and 3 onward, must join up to the full list. Ties are only
    // safe to page through if they are broken the same way on every call.
    EXPECT_EQ(servers(c.order, c.direction, 0, 1) + servers(c.order, c.direction, 1, 2) +
                  servers(c.order, c.direction, 3, 10),
              c.all)
        << what;
  }
  // An offset past the last row gives an empty page, and a user with no servers gives an empty
  // vector, not an error.
  EXPECT_EQ(servers(1, kAsc, 4, 10), "");
  EXPECT_EQ(cfg.get_vqserver_page("nobody", 1, kAsc, 0, -1), std::vector<ServerRow>{});
}

// The registry counts are kept with every write to table server, whoever
// writes; a database from before the count table counts the rows.
TEST_F(Configurator, RegistryCountsFollowEveryWrite) {
  auto counts = [&] {  // one user after the other, whatever order a compiler gives the operands of +
    std::string out;
    for (const char* user : {"u", "w", "viverezid", ""})
      out += (out.empty() ? "" : " ") + std::to_string(cfg.get_vqserver_count(user));
    return out;
  };
  // The counts are for u, w, the bootstrap user and "", in that order; the bootstrap user starts
  // with its localhost server.
  EXPECT_EQ(counts(), "0 0 1 0");
  addServer("u", "s1", "h1", "22");
  addServer("u", "s2", "h2", "22");
  addServer("w", "s1", "h1", "22");
  EXPECT_EQ(counts(), "2 1 1 0");
  EXPECT_TRUE(cfg.update_vqserver("s1", {std::nullopt, "s9", "h9", "23"}, "u"));  // not the user: no change
  EXPECT_TRUE(cfg.delete_vqserver("s2", "u"));
  EXPECT_EQ(counts(), "1 1 1 0");
  // Writes from elsewhere (a hand-made row, a NULL user, a row moved to another user).
  EXPECT_TRUE(other->exec("INSERT INTO server VALUES ('w', 'x', 'hx', 1), (NULL, 'y', 'hy', 2), ('', 'z', 'hz', 3);"
                          "UPDATE server SET user_name = 'w' WHERE name = 's9'; UPDATE server SET user_name = NULL "
                          "WHERE name = 'y' OR name = 'z'; UPDATE server SET user_name = 'u' WHERE name = 'y'"));
  EXPECT_EQ(counts(), "1 3 1 0");
  // This removes every row of w, and only those rows, so w drops to 0 while u keeps its one
  // server.
  EXPECT_TRUE(cfg.del_servers_for_users("w"));
  EXPECT_EQ(counts(), "1 0 1 0");
  EXPECT_EQ(query("SELECT count(*) FROM server WHERE user_name = 'u'"), Names{"1"});

  // A database not yet updated has no count table (as a later request
  // opens it).
  EXPECT_TRUE(other->exec("DROP TABLE server_count"));
  // A new handle is needed so the store sees the table is gone. The counts then come from the rows
  // themselves and match those kept before.
  ManagerDB::setCFG_DBH(std::make_unique<Database>(path, false));
  EXPECT_EQ(counts(), "1 0 1 0");
}

TEST_F(Configurator, LogLines) {
  struct Case {
    // Each call must write exactly one line. The text is compared as written, blanks and all, so
    // it must not be reworded.
    std::function<void()> call;
    std::string line;
  } cases[] = {
      {[&] { cfg.add_viverezid_user("m1", "x"); }, "INFO: Adding user 'm1'.. VIVerezidConfigurator"},
      {[&] { cfg.del_viverezid_user("m1"); }, "INFO: Removing user 'm1'.. VIVerezidConfigurator"},
      {[&] { cfg.set_viverezid_user_password("viverezid", "p"); },
       "INFO: Setting pass for user 'viverezid'. VIVerezidConfigurator"},
      {[&] { cfg.check_viverezid_user_password("viverezid", "p"); },
       "INFO: Checking user pass for user  'viverezid'. VIVerezidConfigurator"},
      {[&] { cfg.get_viverezid_user_count(); }, "DEBUG: Counting users.. VIVerezidConfigurator"},
      {[&] { cfg.get_vqserver_list("viverezid"); },
       "DEBUG: get_vqserver_list(): localhost. VIVerezidConfigurator"},
      {[&] { cfg.add_vqserver_new("h1", {std::nullopt, std::nullopt, "h1", "22"}); },
       "DEBUG: check_vqserver_params() result for adding 'h1' informations to database is 1. "
       "VIVerezidConfigurator"},
      {[&] { cfg.update_vqserver_new("h1", {std::nullopt, std::nullopt, "h1", "x"}); },
       "DEBUG: check_vqserver_params() result for adding 'h1' informations to database is 0. "
       "VIVerezidConfigurator"},
  };
  // The lines are cleared before each call so that only that call's output is compared.
  for (const Case& c : cases) {
    logLines.clear();
    c.call();
    EXPECT_EQ(logLines, Names{c.line});
  }
}

TEST_F(Configurator, ServerValueChecks) {
  const std::string name = "Server name cannot use special chars.";
  const std::string host = "Host name cannot be empty or use special chars.";
  const std::string port = "Port number cannot be empty or non-numeric.";
  using Errors = std::map<std::string, std::string>;
  const std::optional<std::string> none;
  struct Case {
    ServerValues values;
    Errors errors;
  } cases[] = {
      {{none, "srv-1.a_b", "host.example", "22"}, {}},
      {{none, "", "h", "22"}, {}},
      {{none, none, "h", "22"}, {}},
      {{none, "a b", "h", "22"}, {{"name", name}}},
      {{none, "s", "", "22"}, {{"hostname", host}}},
      {{none, "s", none, "22"}, {{"hostname", host}}},
      {{none, "s", "h/x", "22"}, {{"hostname", host}}},
      {{none, "s", "h\n", "22"}, {{"hostname", host}}},
      {{none, "s", "h", "22a"}, {{"portnumber", port}}},
      {{none, "s", "h", ""}, {{"portnumber", port}}},
      {{none, "s", "h", none}, {{"portnumber", port}}},
      {{none, "s", "h", "22\n"}, {{"portnumber", port}}},
      {{none, "a b", "", "22a"}, {{"name", name}, {"hostname", host}, {"portnumber", port}}},
  };
  for (const Case& c : cases) {
    // A name may be empty or absent, but it may not contain a blank. The host must be present and
    // free of characters such as "/" or a newline. The port must be digits only, and a trailing
    // newline fails it. Every failing field is reported at once, keyed by field name, and ok is
    // true exactly when there are no errors.
    ServerCheck check = VIVerezidConfigurator::check_vqserver_params(c.values);
    EXPECT_EQ(check.errors, c.errors) << c.values.name.value_or("(none)") << " / "
                                      << c.values.hostname.value_or("(none)") << " / "
                                      << c.values.portnumber.value_or("(none)");
    EXPECT_EQ(check.ok, c.errors.empty());
  }
}

TEST_F(Configurator, RegisteredServers) {
  addServer("u", "s1", "h3", "22");
  addServer("u", "s2", "h1", "2200");
  addServer("u", "s3", "h2", "80");
  addServer("v", "s1", "hv", "22");
  // A failed check is returned as false. An empty server name is a different case and throws
  // "Wrong parameter".
  EXPECT_FALSE(cfg.add_vqserver("bad", {"u", std::nullopt, "h x", "22"}));
  EXPECT_EQ(plainFailure([&] { cfg.add_vqserver("", {"u", std::nullopt, "h", "22"}); }),
            "Wrong parameter");
  EXPECT_EQ(query("SELECT count(*) FROM server WHERE user_name = 'u'"), Names{"3"});

  // The same name under two users stays as two separate rows.
  EXPECT_EQ(cfg.get_vqserver_hashref("s1", "u"), (ServerRow{"u", "s1", "h3", "22"}));
  EXPECT_EQ(cfg.get_vqserver_hashref("s1", "v"), (ServerRow{"v", "s1", "hv", "22"}));
  EXPECT_EQ(cfg.get_vqserver_hashref("s1", "w"), std::nullopt);
  // Entries come as "name;host;port" in the order they were stored.
  EXPECT_EQ(cfg.get_vqserver_list_info("u"), (Names{"s1;h3;22", "s2;h1;2200", "s3;h2;80"}));
  EXPECT_EQ(cfg.get_vqserver_hostname_list("u"), (Names{"h3", "h1", "h2"}));

  struct Order {
    int order;
    SortDirection direction;
    Names names;
  } orders[] = {
      {1, kAsc, {"s1", "s2", "s3"}},  {1, kDesc, {"s3", "s2", "s1"}},
      {2, kAsc, {"s2", "s3", "s1"}},  {2, kDesc, {"s1", "s3", "s2"}},
      {3, kAsc, {"s1", "s3", "s2"}},  // ports compare as numbers
      {3, kDesc, {"s2", "s3", "s1"}}, {0, kAsc, {"s1", "s2", "s3"}},
  };
  for (const Order& o : orders)
    EXPECT_EQ(cfg.get_vqserver_list("u", o.order, o.direction), o.names)
        << o.order << (o.direction == kDesc ? " DESC" : "");

  // An update changes the caller's own row only; an empty name keeps the name.
  EXPECT_TRUE(cfg.update_vqserver("s1", {std::nullopt, "", "h9", "23"}, "u"));
  EXPECT_EQ(cfg.get_vqserver_hashref("s1", "u"), (ServerRow{"u", "s1", "h9", "23"}));
  EXPECT_EQ(cfg.get_vqserver_hashref("s1", "v"), (ServerRow{"v", "s1", "hv", "22"}));
  EXPECT_TRUE(cfg.update_vqserver("s1", {std::nullopt, "s1new", "h9", "23"}, "u"));
  EXPECT_EQ(cfg.get_vqserver_list("u"), (Names{"s1new", "s2", "s3"}));
  // A port that fails the check gives false and leaves the stored row exactly as it was.
  EXPECT_FALSE(cfg.update_vqserver("s2", {std::nullopt, "s2", "h1", "port"}, "u"));
  EXPECT_EQ(cfg.get_vqserver_hashref("s2", "u"), (ServerRow{"u", "s2", "h1", "2200"}));
  // A name that the table refuses is a failure, not a success.
  EXPECT_TRUE(other->exec("CREATE UNIQUE INDEX one_name ON server (user_name, name)"));
  // Renaming s2 to s3 would break the new unique index.
  EXPECT_FALSE(cfg.update_vqserver("s2", {std::nullopt, "s3", "h1", "22"}, "u"));

  // Deletion is scoped to the user; u's s1new survives.
  EXPECT_TRUE(cfg.delete_vqserver("s1", "v"));
  EXPECT_EQ(cfg.get_vqserver_hashref("s1", "v"), std::nullopt);
  EXPECT_EQ(cfg.get_vqserver_list("u"), (Names{"s1new", "s2", "s3"}));

  EXPECT_TRUE(cfg.del_servers_for_users("u"));
  EXPECT_EQ(cfg.get_vqserver_list("u"), Names{});
  // Only u's rows are removed; the bootstrap user's localhost entry remains.
  EXPECT_EQ(cfg.get_vqserver_list("viverezid"), Names{"localhost"});
}

TEST_F(Configurator, FirstAndLastMatch) {
  addServer("u", "dup", "hA", "1");
  addServer("u", "dup", "hB", "2");
  addServer("u", "x1", "hX", "3");
  addServer("u", "x2", "hX", "4");
  addServer("w", "x3", "hX", "5");
  // With a duplicate name, get_vqserver_hashref returns the last row stored.
  EXPECT_EQ(cfg.get_vqserver_hashref("dup", "u"), (ServerRow{"u", "dup", "hB", "2"}));  // last
  EXPECT_EQ(cfg.search_vqserver("u", "hX"), (ServerRow{"u", "x1", "hX", "3"}));         // first
  EXPECT_EQ(cfg.search_vqserver_info("hX", "u"), (ServerRow{"u", "x2", "hX", "4"}));    // last
  // First and last follow the order the rows were stored, whatever their
  // names (the table has an index by user and name).
  addServer("u", "b-stored-first", "hY", "6");
  addServer("u", "a-stored-last", "hY", "7");
  EXPECT_EQ(cfg.search_vqserver("u", "hY"), (ServerRow{"u", "b-stored-first", "hY", "6"}));
  EXPECT_EQ(cfg.search_vqserver_info("hY", "u"), (ServerRow{"u", "a-stored-last", "hY", "7"}));
  EXPECT_EQ(cfg.get_vqserver_list_info("u"),
            (Names{"dup;hA;1", "dup;hB;2", "x1;hX;3", "x2;hX;4", "b-stored-first;hY;6", "a-stored-last;hY;7"}));
  // Hosts match exactly and with case: "hx" finds nothing. An empty user also matches nothing.
  EXPECT_EQ(cfg.search_vqserver("u", "hx"), std::nullopt);  // exact host
  EXPECT_EQ(cfg.search_vqserver_info("hZ", "u"), std::nullopt);
  EXPECT_EQ(cfg.search_vqserver_info("hX", ""), std::nullopt);
  // An entry stored without a host is what a host of "" finds, as the
  // newest of those.
  EXPECT_EQ(cfg.search_vqserver_info("", "u"), std::nullopt);
  ASSERT_TRUE(other->exec("INSERT INTO server VALUES ('u', 'no-host', NULL, 8), ('u', 'empty-host', '', 9), "
                          "('u', 'no-host-last', NULL, 10);"));
  // The NULL host of the matching row comes back as "".
  EXPECT_EQ(cfg.search_vqserver_info("", "u"), (ServerRow{"u", "no-host-last", "", "10"}));
  EXPECT_EQ(cfg.search_vqserver_info("hX", "u"), (ServerRow{"u", "x2", "hX", "4"}));

  // The first-match search stops early; its statement is reset all the same,
  // so no read lock stays behind to block a writer.
  ASSERT_TRUE(cfg.search_vqserver("u", "hX"));
  // With a zero timeout, a lingering shared lock makes BEGIN EXCLUSIVE fail at once instead of
  // waiting.
  sqlite3_busy_timeout(other->raw(), 0);
  EXPECT_TRUE(other->exec("BEGIN EXCLUSIVE; COMMIT;"));
}

TEST_F(Configurator, ServersConnectedWithoutRegistration) {
  const std::optional<std::string> none;
  EXPECT_EQ(cfg.search_connected_vqserver(kSession, "h1"), std::nullopt);
  // An unregistered connection is stored under the session id plus the host. Its name stays NULL
  // when none is given.
  EXPECT_TRUE(cfg.add_vqserver_new("h1", {none, none, "h1", "22"}));
  EXPECT_EQ(query("SELECT id FROM server_no_manager"), Names{std::string(kSession) + "h1"});
  EXPECT_EQ(query("SELECT name FROM server_no_manager"), Names{"(null)"});
  // It comes back with an empty user and name, and only to the same session; "another" finds
  // nothing.
  EXPECT_EQ(cfg.search_connected_vqserver(kSession, "h1"), (ServerRow{"", "", "h1", "22"}));
  EXPECT_EQ(cfg.search_connected_vqserver("another", "h1"), std::nullopt);

  EXPECT_TRUE(cfg.update_vqserver_new("h1", {none, "one", "h1", "2222"}));
  EXPECT_EQ(cfg.search_connected_vqserver(kSession, "h1"), (ServerRow{"", "one", "h1", "2222"}));
  // A bad port is refused by the check, and an empty port likewise for a new entry.
  EXPECT_FALSE(cfg.update_vqserver_new("h1", {none, "one", "h1", "x"}));
  EXPECT_FALSE(cfg.add_vqserver_new("h2", {none, "two", "h2", ""}));
  // An empty name passes the check but not the table: reported as a failure.
  EXPECT_FALSE(cfg.add_vqserver_new("h3", {none, "", "h3", "22"}));
  // Only the first entry was stored; the three failures added nothing.
  EXPECT_EQ(query("SELECT count(*) FROM server_no_manager"), Names{"1"});
  EXPECT_EQ(plainFailure([&] { cfg.add_vqserver_new("", {none, none, "h", "22"}); }),
            "Wrong parameter");
  EXPECT_EQ(plainFailure([&] { cfg.update_vqserver_new("", {none, none, "h", "22"}); }),
            "Wrong parameter");
}

TEST_F(Configurator, MissingTablesOrHandleReachTheErrorRoad) {
  const std::string empty = tree.path("var/db/manager/empty.db");
  { Database create(empty, true); }
  ManagerDB::setCFG_DBH(std::make_unique<Database>(empty, false));
  // Against a file with no tables, reads and writes both throw Exception::Error; so does a call
  // with no handle installed.
  EXPECT_THROW(cfg.get_viverezid_user_count(), Exception::Error);
  EXPECT_THROW(cfg.set_viverezid_param("k", "v"), Exception::Error);
  // The failed write left no transaction open.
  EXPECT_NE(sqlite3_get_autocommit(ManagerDB::CFG_DBH()->raw()), 0);
  ManagerDB::setCFG_DBH(nullptr);
  EXPECT_THROW(cfg.get_vqserver_list("u"), Exception::Error);
}

}  // namespace
