// The user pages and operations through the real executable, the test
// templates and the stand-in server (its default users, a history of
// sessions of our own): the list with paging and every sort order, a
// user's page with the profile summary and both session views, add,
// delete, enable, disable, toggle and the password change with the exact
// lines the server received and each outcome key. Every connection logs
// out of the server and so ends its pool.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "managerdb/Database.h"
#include "managerdb/RecordFields.h"
#include "managerdb/SessionRecord.h"
#include "managerdb/SessionStore.h"
#include "managerdb/VQCache.h"
#include "tests/support/CgiRunner.h"
#include "tests/support/ConnectedConsole.h"
#include "tests/support/ConsoleBrowser.h"
#include "tests/support/StandinDialogue.h"
#include "tests/support/StandinServers.h"
#include "tests/support/StandinPageTest.h"
#include "tests/support/TemplateDump.h"

namespace {

using testsupport::ConnectedConsole;
using testsupport::formValue;
using testsupport::rowsOf;
using testsupport::TemplateDump;
using testsupport::TestTree;
using Names = std::vector<std::string>;

// The history of the stand-in: alice has two running sessions, one
// finished and one suspended; bob one running.
const char* const kSessions =
    "# id|display|user|remote ip|date|status|node|type|options|screensize\n"
    "A1|1001|alice|10.0.0.1|2024-06-01 10:00:00|Running||unix-kde|link=lan|1024x768\n"
    "A2|1002|alice|10.0.0.2|2024-06-02 10:00:00|Finished||unix-kde|link=lan|1024x768\n"
    "A3|1003|alice|10.0.0.3|2024-06-03 10:00:00|Running|node1.example:4000|unix-kde|link=lan|1024x768\n"
    "A4|1004|alice|10.0.0.4|2024-06-04 10:00:00|Suspended||unix-kde|link=lan|1024x768\n"
    "B1|1005|bob|10.0.0.5|2024-06-05 10:00:00|Running||unix-kde|link=lan|1024x768\n";

using testsupport::sentInARow;

// The lines of sent that are the command word or begin with it.
Names commandsOf(const std::string& sent, const std::string& word) { return testsupport::commandLines(sent, word); }

// Each test starts from the base fixture, writes its session history into the server's files, and
// logs in. The history is written before connect(), so the login and every request after it find
// it.
class UserPages : public testsupport::StandinPageTest {
 protected:
  void SetUp() override {
    StandinPageTest::SetUp();
    tree.writeFile(testsupport::standinFile("localhost", "22", "sessions"), kSessions);
    connect();
  }

  // The line of a user in the stand-in's users file.
  std::string userOnServer(const std::string& name) {
    // Matching "\n" + name + "|" finds only a whole name at the start of a line, so "al" never
    // matches "alice|". A name on the file's very first line cannot match. "(none)" stands for a
    // user the file does not hold, which the delete cases expect.
    const std::string text = tree.readFile(testsupport::standinFile("localhost", "22", "users"));
    const std::size_t at = text.find("\n" + name + "|");
    if (at == std::string::npos) return "(none)";
    // When the line is the last one with no newline after it, find gives npos and substr keeps the
    // rest of the text.
    return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
  }

  // The user names of the USERS rows, in page order.
  Names listed(const TemplateDump& page) { return rowsOf(page, "USERS", {"USERNAME"}); }

  // The console of the server's administrator.
  std::optional<ConnectedConsole>& admin = console;
};

// Fourteen users at ten a page: each order and its reverse are checked across both pages.
TEST_F(UserPages, TheListInEveryOrderTenAPage) {
  // Sorted by name. The bare action, order1 and order4 all give this order.
  const Names byName = {"alice", "bob",   "carol",   "dave",  "erin",  "frank",  "grace",
                        "heidi", "ivan",  "judy",    "mallory", "oscar", "peggy", "vqadmin"};
  // User ids compare as text ("1001" < "500" < "na"); homes likewise, "na" last.
  const Names byUid = {"alice", "bob",  "dave",    "frank", "grace", "heidi",   "ivan",
                       "judy",  "mallory", "oscar", "peggy", "vqadmin", "carol", "erin"};
  const Names byHome = {"alice", "bob",     "dave",  "frank",   "grace", "heidi", "ivan",
                        "judy",  "mallory", "oscar", "peggy", "vqadmin", "carol", "erin"};
  struct Case {
    const char* order;  // "" or "orderN=V"
    Names all;
  };
  const Case cases[] = {{"", byName},         {"order1=1", byName}, {"order2=1", byUid},
                        {"order3=1", byHome}, {"order4=1", byName}};
  for (const Case& c : cases) {
    for (bool descending : {false, true}) {
      std::string order = c.order;
      // Descending swaps the final "1" for "2", so "order3=1" becomes "order3=2". No order becomes
      // "order1=2", which is the name order reversed.
      if (descending) order = order.empty() ? "order1=2" : order.substr(0, order.size() - 1) + "2";
      SCOPED_TRACE(order);
      Names all = c.all;
      if (descending) std::reverse(all.begin(), all.end());
      TemplateDump first = admin->get("action=userList&" + order);
      TemplateDump second = admin->get("action=userList&pageNumber=2&" + order);
      // The first page holds the first ten of the expected order and the second page the other
      // four. itemsCount counts all fourteen, and the second page is the last.
      EXPECT_EQ(listed(first), Names(all.begin(), all.begin() + 10));
      EXPECT_EQ(listed(second), Names(all.begin() + 10, all.end()));
      EXPECT_EQ(second.var("pageNumber"), "2");
      EXPECT_EQ(second.var("itemsCount"), "14");
      EXPECT_EQ(second.var("isLastPage"), "1");
      EXPECT_EQ(first.var("NextPageNumber"), "2");
      EXPECT_EQ(first.var("SHOWLISTUSER"), "1");
      // The page links keep the order; the sort links keep the page. The
      // bare action's links name the list twice, which shows the plain
      // list again.
      if (!order.empty()) {
        // value_or("") makes a missing paginationLinks fail the find instead of throwing.
        EXPECT_NE(first.var("paginationLinks")
                      .value_or("")
                      .find("action=userList.userList&userName=&" + order + "&pageNumber=2"),
                  std::string::npos);
      }
      // The second column's link keeps page 2 and flips the order only when the list is already
      // ascending by that column. For "order2=1" it asks for 2; for every other order it asks for
      // 1.
      EXPECT_EQ(second.var("linkOrder2"),
                std::string("?page=body&action=userList.userList&userName=&pageNumber=2&order2=") +
                    (order == "order2=1" ? "2" : "1"));
    }
  }
}

// Checks the row variables of the first page, the configuration and user requests it sent, what
// the cache holds, and the rows with the user database off.
TEST_F(UserPages, ListRowsShowTheAccountsWithoutChangingTheCache) {
  TemplateDump page = admin->get("action=userList");
  // The named variables are joined with spaces per row. carol and erin show N/A for id, group and
  // home. dave is neither enabled nor disabled yet still offers the change. bob and erin carry the
  // disabled icon.
  EXPECT_EQ(rowsOf(page, "USERS", {"USERNAME", "UID", "GID", "HOMEDIRECTORY", "IMAGE", "isEnabled", "isDisabled",
                                   "canEnableDisable", "AUTHENTICATIONTYPE"}),
            (Names{"alice 1001 100 /home/alice user.gif 1 (unset) 1 System Password",
                   "bob 1002 100 /home/bob user_disabled.gif (unset) 1 1 System Password",
                   "carol N/A N/A N/A user.gif 1 (unset) 1 System Password",
                   "dave 1003 100 /home/dave user.gif (unset) (unset) 1 System Password",
                   "erin N/A N/A N/A user_disabled.gif (unset) 1 1 System Password",
                   "frank 1004 100 /home/frank user.gif 1 (unset) 1 System Password",
                   "grace 1005 100 /home/grace user.gif 1 (unset) 1 System Password",
                   "heidi 1006 100 /home/heidi user.gif 1 (unset) 1 System Password",
                   "ivan 1007 100 /home/ivan user.gif 1 (unset) 1 System Password",
                   "judy 1008 100 /home/judy user.gif 1 (unset) 1 System Password"}));
  // A user's page starts at its first page of sessions.
  EXPECT_EQ(rowsOf(page, "USERS", {"HREF"}).front(),
            "?page=body&action=userList.byUserName&userName=alice&vqserver=localhost");
  EXPECT_EQ(page.var("CAN_ENABLE_DISABLE"), "1");
  EXPECT_EQ(page.var("USER_RESTRICTION"), "1");
  EXPECT_EQ(page.var("NORESTRICTIONS"), "0");
  EXPECT_EQ(page.var("USERISADMIN"), "1");
  // The configuration values were read once for the page.
  const std::string request = sent.fresh();
  EXPECT_EQ(commandsOf(request, "configure").size(), 1u) << request;
  EXPECT_EQ(commandsOf(request, "userlist"), Names{"userlist"});

  // The cache keeps what the server said, "na" and all: a later page reads
  // carol's record from it without asking the server again.
  const std::string record = "vq_" + admin->sessionId() + "_localhost_22";
  const std::string text = testsupport::runProgram(
      {"sqlite3", tree.sessionDb(), "SELECT a_session FROM sessions WHERE id = '" + record + "'"}).out;
  // Trailing newlines of the tool's output are cut: find_last_not_of gives the last other
  // character, and +1 gives its length. Output made only of newlines gives npos + 1, which is 0,
  // and so an empty text.
  std::optional<SessionRecord> parsed = SessionRecord::parse(record, text.substr(0, text.find_last_not_of('\n') + 1));
  ASSERT_TRUE(parsed);
  const std::string kept = RecordFields::text(parsed->get("usersHash"), "reply");
  // carol's line is kept and no N/A is stored, so the page's N/A is never written back.
  EXPECT_NE(kept.find("\ncarol "), std::string::npos) << kept;
  EXPECT_EQ(kept.find("N/A"), std::string::npos);
  // The delete form then takes carol from the cache: it marks her with USER_IS_SYSTEM and sends no
  // userlist.
  TemplateDump form = admin->get("action=showUserDelForm&userName=carol");
  EXPECT_EQ(form.var("USER_IS_SYSTEM"), "1");
  EXPECT_TRUE(commandsOf(sent.fresh(), "userlist").empty());

  // With the user database off the rows offer neither.
  setServerKey("EnableUserDB", "0");
  page = admin->get("action=userList");
  // With the user database off, each of these comes out as an empty value.
  EXPECT_EQ(page.var("CAN_ENABLE_DISABLE"), "");
  EXPECT_EQ(rowsOf(page, "USERS", {"canEnableDisable"}).front(), "");
  EXPECT_EQ(rowsOf(page, "USERS", {"isEnabled"}).front(), "");
  EXPECT_EQ(rowsOf(page, "USERS", {"isDisabled"}).front(), "");
}

// A user's page fetches one user and keeps it in userHash, leaving the cached list in usersHash as
// it was.
TEST_F(UserPages, AUserPageKeepsTheCachedUserList) {
  const std::string record = testsupport::serverRecordId(admin->sessionId(), "localhost");
  admin->get("action=userList");
  const std::string list = testsupport::storedField(tree, record, "usersHash", "reply");
  ASSERT_NE(list.find("\nalice "), std::string::npos) << list;
  // Discards the lines of the list request, so the next check sees only the user page's lines.
  sent.fresh();

  // The user page asks for its user alone and keeps it beside the list.
  TemplateDump page = admin->get("action=userList.byUserName&userName=bob");
  EXPECT_EQ(rowsOf(page, "USER", {"USERNAME", "UID", "isDisabled"}), Names{"bob 1002 1"});
  EXPECT_EQ(listed(page), Names{"bob"});
  EXPECT_EQ(commandsOf(sent.fresh(), "userlist"), Names{"userlist --username=\"bob\""});
  EXPECT_EQ(testsupport::storedField(tree, record, "usersHash", "reply"), list);
  EXPECT_NE(testsupport::storedField(tree, record, "userHash", "reply").find("\nbob "), std::string::npos);

  // The list with a user name asks for that user and shows the whole list.
  page = admin->get("action=userList&userName=bob");
  EXPECT_EQ(page.var("itemsCount"), "14");
  EXPECT_EQ(listed(page).size(), 10u);
  EXPECT_EQ(commandsOf(sent.fresh(), "userlist"), Names{"userlist --username=\"bob\""});
  EXPECT_EQ(testsupport::storedField(tree, record, "usersHash", "reply"), list);
}

// The cache is first filled by a list and a user page. Each case then makes the server refuse one
// command and checks four things: the failure key, a single copy of the server's words, the rows
// taken from the cache, and an unchanged cache.
TEST_F(UserPages, RefusedListsAreToldAndTheCachedOnesKept) {
  const std::string record = testsupport::serverRecordId(admin->sessionId(), "localhost");
  admin->get("action=userList");
  admin->get("action=userList.byUserName&userName=alice");
  const std::string list = testsupport::storedField(tree, record, "usersHash", "reply");
  sent.fresh();
  struct Case {
    const char* what;
    const char* faults;
    std::string query;
    Names asked;  // the lines of the refused command
    Names shown;  // USERS on the list, the USER row on a user's page
    Names sessions;  // on a user's page
  };
  // On a user page, a refused userlist still shows the sessions A3 then A1, because history still
  // answers. A refused history empties them. The whole-history view sends the running query and
  // then the bare history, and both are refused.
  const Case cases[] = {
      {"the user list", "deny userlist\n", "action=userList", {"userlist"},
       {"alice", "bob", "carol", "dave", "erin", "frank", "grace", "heidi", "ivan", "judy"}, {}},
      {"a user's page", "deny userlist\n", "action=userList.byUserName&userName=alice",
       {"userlist --username=\"alice\""}, {"alice 1001"}, {"A3", "A1"}},
      {"a user's running sessions", "deny history\n", "action=userList.byUserName&userName=alice",
       {"history --status=\"Running\" "}, {"alice 1001"}, {}},
      {"a user's whole history", "deny history\n", "action=userList.byUserName&userName=alice&history=enabled",
       {"history --status=\"Running\" ", "history"}, {"alice 1001"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    servers.setFaults("localhost", "22", c.faults);
    TemplateDump page = admin->get(c.query);
    EXPECT_EQ(page.var("OPERATIONMESSAGE"), "last.operation.failed");
    // Two loads refused alike tell the words once.
    EXPECT_EQ(page.var("SERVEROPERATIONMESSAGE"), " ERROR: permission denied.<br>");
    // A refused load keeps the normal page instead of turning into an error page.
    EXPECT_EQ(page.var("SHOWERRORPAGE"), std::nullopt);
    const std::string request = sent.fresh();
    // The command word is the first asked line up to its first space, e.g. "history" from "history
    // --status=...". commandsOf takes every line that is or begins with that word, so both history
    // lines count in the last case.
    const std::string word = c.asked.front().substr(0, c.asked.front().find(' '));
    EXPECT_EQ(commandsOf(request, word), c.asked) << request;
    // A user's page is recognised by SHOWSINGLEUSER and checked on USER and SESSIONSLIST; the list
    // is checked on USERS.
    if (page.var("SHOWSINGLEUSER")) {
      EXPECT_EQ(rowsOf(page, "USER", {"USERNAME", "UID"}), c.shown);
      EXPECT_EQ(rowsOf(page, "SESSIONSLIST", {"SESSIONID"}), c.sessions);
    } else {
      EXPECT_EQ(listed(page), c.shown);
    }
    // What was cached stays.
    EXPECT_EQ(testsupport::storedField(tree, record, "usersHash", "reply"), list);
  }
  servers.setFaults("localhost", "22", "");
}

// Checks the user row, the profile summary, and the two session views: running only and whole
// history.
TEST_F(UserPages, TheUserPageWithProfileSummaryAndBothSessionViews) {
  // A cached history that still says a session runs which has ended: the
  // running view shows only what the server names running now.
  {
    // Writes a cached sessionsHash that still calls A2 running, though the history file has it
    // finished. The block closes the database before the request, and writeBack must report Stored
    // for this setup to hold.
    Database db(tree.sessionDb(), false);
    SessionStore store(db, "sessions");
    auto record = store.open("vq_" + admin->sessionId() + "_localhost_22", VQCacheIDgenerator::generate_id);
    record->set("sessionsHash", CacheValue::Map{{"A2", CacheValue::Map{{"username", "alice"}, {"status", "Running"},
                                                                       {"time", "2024-06-02 10:00:00"}}}});
    ASSERT_EQ(store.writeBack(), SessionStore::WriteBack::Stored);
  }
  TemplateDump page = admin->get("action=userList.byUserName&userName=alice");
  EXPECT_EQ(page.var("SHOWSINGLEUSER"), "1");
  // The expected row joins the listed variables with spaces. isDisabled is unset for this enabled
  // user.
  EXPECT_EQ(rowsOf(page, "USER", {"USERNAME", "UID", "GID", "HOMEDIR", "DEFAULTSHELL", "EXPIRED", "isEnabled",
                                  "isDisabled", "changePwdToSystemToo", "canEnableDisable"}),
            Names{"alice 1001 100 /home/alice /bin/bash None 1 (unset) 1 1"});
  // A "-" stands where a rule list is empty, as for the allowed services.
  const std::pair<const char*, const char*> summary[] = {
      {"NODES_ALLOWED", "node1.example/4000"},    {"NODES_DENIED", "node2.example/4000"},
      {"SESSIONS_ALLOWED", "unix-kde"},           {"SESSIONS_DENIED", "windows"},
      {"DEFAULT_SCRIPT", "/usr/local/bin/alice-startup.sh"},
      {"SERVICES_ALLOWED", "-"},                  {"SERVICES_DENIED", "printers"},
      {"FEATURES_ALLOWED", "server-clipboard"},   {"FEATURES_DENIED", "client-clipboard,bandwidth/256k"},
  };
  for (const auto& [name, value] : summary) EXPECT_EQ(page.var(name), std::string(value)) << name;
  EXPECT_EQ(page.var("NO_PROFILES"), std::nullopt);
  EXPECT_EQ(page.var("passDB"), "on");
  EXPECT_EQ(page.var("auth"), "VQ");
  EXPECT_EQ(page.var("userDB"), "1");
  EXPECT_EQ(page.var("messageAction"), "You can change password used by VQ user to login VQ server:");
  // The running view: the sessions the server names running, newest first.
  EXPECT_EQ(rowsOf(page, "SESSIONSLIST", {"SESSIONID"}), (Names{"A3", "A1"}));
  // history holds the value the toggle button sends next. In the running view it is "enabled",
  // with the button that turns history on.
  EXPECT_EQ(page.var("history"), "enabled");
  EXPECT_EQ(page.var("historyButton"), "b_enableHistory");
  EXPECT_EQ(page.var("itemsCount"), "2");
  // The sort link keeps the running view with history=disabled, starts at page 1, and asks for
  // order1=2.
  EXPECT_EQ(page.var("linkOrder1"),
            "?page=body&action=userList.byUserName&userName=alice&history=disabled&pageNumber=1&order1=2");
  // The page asks for the user's rules with one rulelist.
  EXPECT_TRUE(sentInARow(sent.fresh(), {"rulelist --user=\"alice\""}));

  // The history view: every session of the user, from the server's whole history.
  page = admin->get("action=userList.byUserName&userName=alice&history=enabled");
  // All four of alice's sessions in the history file are shown, finished and suspended ones too.
  // The toggle now offers to switch history off.
  EXPECT_EQ(rowsOf(page, "SESSIONSLIST", {"SESSIONID"}).size(), 4u);
  EXPECT_EQ(page.var("history"), "disabled");
  EXPECT_EQ(page.var("historyButton"), "b_disableHistory");
  EXPECT_EQ(page.var("historyAltButton"), "Disable history");
  EXPECT_TRUE(sentInARow(sent.fresh(), {"history"}));
}

// Compares three situations: a user with no rules, a name the server does not know, and a server
// with profiles off.
TEST_F(UserPages, TheProfileSummaryOfAUserWithoutRulesAndOneTheServerRefuses) {
  // dave has no rule: everything possible is allowed.
  TemplateDump page = admin->get("action=userList.byUserName&userName=dave");
  // "Everything allowed" lists every node and every session type, each followed by a comma, with
  // "-" where nothing is denied or set.
  EXPECT_EQ(page.var("NODES_ALLOWED"), "node1.example:4000,node2.example:4000,node3.example:22,");
  EXPECT_EQ(page.var("SESSIONS_ALLOWED"), "windows,vnc,unix-shadow,unix-application,unix-kde,unix-gnome,"
                                                    "unix-cde,unix-console,unix-desktop,unix-xdm,unix-default,"
                                                    "unix-script");
  EXPECT_EQ(page.var("FEATURES_DENIED"), "-");
  EXPECT_EQ(page.var("DEFAULT_SCRIPT"), "-");
  EXPECT_EQ(page.var("NO_PROFILES"), std::nullopt);

  // A user the server does not know: its refusal is a note, never
  // "everything allowed", and the user page stays.
  page = admin->get("action=userList.byUserName&userName=ghost");
  EXPECT_EQ(page.var("SHOWSINGLEUSER"), "1");
  EXPECT_EQ(page.var("NO_PROFILES"), "1");
  EXPECT_EQ(page.var("NO_PROFILES_REASON"), "ERROR: unknown user 'ghost'");
  // The refused summary keeps "-" in the rule values, and no warning page replaces the user page.
  EXPECT_EQ(page.var("NODES_ALLOWED"), "-");
  EXPECT_EQ(page.var("SHOWWARNINGPAGE"), std::nullopt);

  // With profiles off the summary is not asked for.
  setServerKey("EnableUserProfile", "0");
  sent.fresh();
  page = admin->get("action=userList.byUserName&userName=alice");
  EXPECT_EQ(page.var("USER_RESTRICTION"), "0");
  EXPECT_EQ(page.var("NO_PROFILES"), "1");
  EXPECT_TRUE(commandsOf(sent.fresh(), "rulelist").empty());
}

// Three names all reach the system profile: none, VQSystemUserProfileName, and "VQ System" with
// its space sent as %20. Each sends nodelist and then rulelist for __system__, and fills the old_
// values.
TEST_F(UserPages, TheProfileReaderAction) {
  // The system profile under each of its names.
  for (const char* name : {"", "VQSystemUserProfileName", "VQ%20System"}) {
    SCOPED_TRACE(name);
    TemplateDump page = admin->get(std::string("action=showProfiles&userName=") + name);
    EXPECT_EQ(page.var("old_denied_sessions"), "vnc");
    EXPECT_EQ(page.var("old_allowed_services"), "shares");
    EXPECT_EQ(page.var("old_allowed_feats"), "client-clipboard");
    EXPECT_EQ(page.var("USERISADMIN"), "1");
    EXPECT_TRUE(sentInARow(sent.fresh(), {"nodelist", "rulelist --user=\"__system__\""}));
  }
  // A refusal is a warning page with the server's words.
  setServerKey("EnableUserProfile", "0");
  TemplateDump page = admin->get("action=showProfiles&userName=alice");
  EXPECT_EQ(page.var("SHOWWARNINGPAGE"), "1");
  EXPECT_EQ(page.var("PAGEFOCUS"), "profiles");
  EXPECT_EQ(page.var("ERRORMESSAGE"), "ERROR: user profiles are not enabled on this server");
  EXPECT_EQ(page.var("old_allowed_nodes"), std::nullopt);
}

// addToSystem maps to --system "1" or "0", and an empty createHome adds --nohome="1". A non-system
// user has na fields whatever createHome says, as for cid. System users get the next ids from the
// server, 1012 then 1013.
TEST_F(UserPages, AddingUsersInEachOfTheFourForms) {
  struct Case {
    const char* name;
    const char* addToSystem;
    const char* createHome;
    const char* line;
    const char* onServer;
  };
  const Case cases[] = {
      {"ann", "", "", "adduser --username=\"ann\" --system=\"0\" --nohome=\"1\"", "ann|na|na|na|na|na||yes|enabled"},
      {"ben", "yes", "yes", "adduser --username=\"ben\" --system=\"1\"", "ben|1012|100||/home/ben|/bin/bash||yes|enabled"},
      {"cid", "", "yes", "adduser --username=\"cid\" --system=\"0\"", "cid|na|na|na|na|na||yes|enabled"},
      {"dee", "yes", "", "adduser --username=\"dee\" --system=\"1\" --nohome=\"1\"",
       "dee|1013|100||/home/dee|/bin/bash||yes|enabled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Each password, the name plus "-pw", follows the command line twice.
    const std::string password = std::string(c.name) + "-pw";
    TemplateDump page = admin->post("action=userAdd", std::string("userName=") + c.name + "&pass1=" + password +
                                                          "&pass2=" + password + "&addToSystem=" + c.addToSystem +
                                                          "&createHome=" + c.createHome);
    EXPECT_TRUE(sentInARow(sent.fresh(), {c.line, password, password}));
    // A successful add gives the ok key with the name, the success flag, and the server's "added"
    // answer, and the users file gains the line in the case.
    EXPECT_EQ(page.var("OPERATIONMESSAGE"), "add.users.ok-- separator --" + std::string(c.name));
    EXPECT_EQ(page.var("ISUSERADDEDSUCCESSFULLY"), "1");
    EXPECT_NE(page.var("SERVEROPERATIONMESSAGE")->find("added"), std::string::npos);
    EXPECT_EQ(userOnServer(c.name), c.onServer);
  }
  // The list that follows holds the new users.
  TemplateDump page = admin->get("action=userList");
  // Fourteen users plus the four added give 18.
  EXPECT_EQ(page.var("itemsCount"), "18");
}

// Each case body is refused before anything is sent and brings back the add form. After that, a
// short password goes through, and an existing name is refused by the server.
TEST_F(UserPages, AddRefusalsSendNothingAndAServerRefusalFails) {
  struct Case {
    const char* what;
    std::string body;
    const char* key;
  };
  // The name is checked before the passwords, so an empty name wins over a mismatch. 129 bytes is
  // one over the limit. %0A, %22 and %5C decode to a line feed, a double quote and a trailing
  // backslash.
  const Case cases[] = {
      {"different passwords", "userName=zed&pass1=secret1&pass2=secret2", "add.users.password.mismatch"},
      {"different passwords and no name: the name's key wins", "userName=&pass1=secret1&pass2=secret2",
       "add.users.username"},
      {"an empty password", "userName=zed&pass1=&pass2=", "add.users.password"},
      {"a password over 128 bytes", "userName=zed&pass1=" + std::string(129, 'p') + "&pass2=" + std::string(129, 'p'),
       "add.users.password"},
      {"a password with a line break", "userName=zed&pass1=a%0Ab&pass2=a%0Ab", "add.users.password"},
      {"a name with a double quote", "userName=z%22ed&pass1=secret1&pass2=secret1", "add.users.username"},
      {"a name of 66 characters", "userName=" + std::string(66, 'z') + "&pass1=secret1&pass2=secret1",
       "add.users.username"},
      {"a name that ends in a backslash", "userName=x9%5C&pass1=secret1&pass2=secret1", "add.users.username"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TemplateDump page = admin->post("action=userAdd", c.body);
    EXPECT_EQ(page.var("OPERATIONMESSAGE"), std::string(c.key));
    EXPECT_EQ(page.var("SHOWUSERADDFORM"), "1");
    EXPECT_EQ(page.var("USER_DB"), "1");
    EXPECT_TRUE(commandsOf(sent.fresh(), "adduser").empty());
  }
  // A short password is the server's business.
  TemplateDump page = admin->post("action=userAdd", "userName=tiny&pass1=abc&pass2=abc");
  EXPECT_TRUE(sentInARow(sent.fresh(), {"adduser --username=\"tiny\" --system=\"0\" --nohome=\"1\"", "abc", "abc"}));
  EXPECT_EQ(page.var("OPERATIONMESSAGE"), "add.users.ok-- separator --tiny");

  // The server refuses a user that exists.
  page = admin->post("action=userAdd", "userName=alice&pass1=secret1&pass2=secret1");
  EXPECT_TRUE(sentInARow(sent.fresh(), {"adduser --username=\"alice\" --system=\"0\" --nohome=\"1\""}));
  EXPECT_EQ(page.var("OPERATIONMESSAGE"), "last.operation.failed");
  EXPECT_EQ(page.var("ISUSERADDEDSUCCESSFULLY"), "0");
  EXPECT_EQ(page.var("SERVEROPERATIONMESSAGE"), " ERROR: user &#39;alice&#39; already exists.<br>");
  EXPECT_EQ(page.var("SHOWLISTUSER"), "1");
}

// Checks the delete form's flags per user, then one deletion per option, then names refused before
// sending, then the form for the logged-in account.
TEST_F(UserPages, DeletingWithEachRemovalOption) {
  // The delete form tells what a user has.
  TemplateDump form = admin->get("action=userAction&op=Delete&userName=carol");
  EXPECT_EQ(form.var("SHOWUSERDELETEFORM"), "1");
  EXPECT_EQ(form.var("userName"), "carol");
  EXPECT_EQ(form.var("USER_IS_SYSTEM"), "1");  // no system account
  EXPECT_EQ(form.var("USER_IN_VQ_DB"), "1");
  EXPECT_EQ(form.var("USER_PASSWORD_ENABLED"), "1");
  // dave, who is in the system only, leaves both VQ flags unset.
  form = admin->get("action=userAction&op=Delete&userName=dave");
  EXPECT_EQ(form.var("USER_IS_SYSTEM"), std::nullopt);
  EXPECT_EQ(form.var("USER_IN_VQ_DB"), std::nullopt);
  sent.fresh();

  struct Case {
    const char* user;
    const char* option;
    const char* deleteHome;
    const char* line;
    const char* onServer;
  };
  // The command keeps its fixed spacing. --system="1" comes with both system options, --home only
  // with fromSystem plus deleteHome, and the retain flag only with its own option. fromVQ ignores
  // deleteHome, as ivan's line shows: his system line stays with access "na". heidi keeps a VQ
  // line with na fields.
  const Case cases[] = {
      {"carol", "fromVQ", "", "deleteuser --username=\"carol\"   ", "(none)"},
      {"frank", "fromSystem", "yes", "deleteuser --username=\"frank\"   --system=\"1\"  --home=\"1\" ", "(none)"},
      {"grace", "fromSystem", "", "deleteuser --username=\"grace\"   --system=\"1\" ", "(none)"},
      {"heidi", "fromSystemButRetainPassword", "",
       "deleteuser --username=\"heidi\"   --system=\"1\"  --systemButRetainPassword ", "heidi|na|na|na|na|na||yes|enabled"},
      {"ivan", "fromVQ", "yes", "deleteuser --username=\"ivan\"   ", "ivan|1007|100|Ivan Irwin|/home/ivan|/bin/bash||no|na"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TemplateDump page = admin->post("action=userAction", std::string("op=DeleteUser&userName=") + c.user +
                                                             "&deleteUserOption=" + c.option + "&deleteHome=" +
                                                             c.deleteHome);
    // Exactly one deleteuser line is sent, spacing included.
    EXPECT_EQ(commandsOf(sent.fresh(), "deleteuser"), Names{c.line});
    EXPECT_EQ(page.var("OPERATIONMESSAGE"), "delete.users.ok-- separator --" + std::string(c.user));
    EXPECT_EQ(page.var("SHOWUSERACTION"), "1");
    EXPECT_EQ(userOnServer(c.user), c.onServer);
  }
  // The user page of the server login itself, a name that cannot be one:
  // nothing is sent.
  const std::pair<const char*, const char*> refused[] = {
      {"userName=vqadmin", "delete.users.yourself"},
      {"userName=", "delete.users.username"},
      {"userName=a%22b", "delete.users.username"},
      {"userName=x9%5C", "delete.users.username"},
  };
  for (const auto& [body, key] : refused) {
    SCOPED_TRACE(body);
    // These refusals go to the userDel action, each with fromVQ.
    TemplateDump page = admin->post("action=userDel", std::string(body) + "&deleteUserOption=fromVQ");
    EXPECT_EQ(page.var("OPERATIONMESSAGE"), std::string(key));
    EXPECT_TRUE(commandsOf(sent.fresh(), "deleteuser").empty());
  }
  // The form for the own account says so and shows the whole list.
  TemplateDump page = admin->get("action=showUserDelForm&userName=vqadmin");
  EXPECT_EQ(page.var("OPERATIONMESSAGE"), "delete.users.yourself");
  EXPECT_EQ(page.var("SHOWUSERDELETEFORM"), std::nullopt);
  EXPECT_EQ(listed(page).size(), 10u);
}

// The cases run in order and build on each other. The first enables bob, so the second finds him
// already enabled; erin is toggled on and then off.
TEST_F(UserPages, EnableDisableAndToggle) {
  struct Case {
    const char* what;
    const char* body;
    const char* line;  // "" when nothing may be sent
    const char* key;
    const char* access;  // on the server afterwards
  };
  const Case cases[] = {
      {"enable a disabled user", "op=Enable&userName=bob", "enableuser --username=\"bob\"", "enable.users.ok-- separator --bob",
       "enabled"},
      {"enable an enabled user", "op=Enable&userName=bob", "enableuser --username=\"bob\"",
       "enable.users.none.already-- separator --bob", "enabled"},
      {"disable", "op=Disable&userName=frank", "disableuser --username=\"frank\"", "disable.users.ok-- separator --frank",
       "disabled"},
      {"disable a user outside the VQ database", "op=Disable&userName=dave", "disableuser --username=\"dave\"",
       "last.operation.failed", "na"},
      {"enable nobody", "op=Enable&userName=", "", "enable.users.username", ""},
      {"disable a name that ends in a backslash", "op=Disable&userName=x9%5C", "", "disable.users.username",
       "(none)"},
      {"toggle a disabled user", "op=ToggleEnableDisable&userName=erin", "enableuser --username=\"erin\"",
       "enable.disable.users.ok-- separator --erin enabled", "enabled"},
      {"toggle an enabled user", "op=ToggleEnableDisable&userName=erin", "disableuser --username=\"erin\"",
       "enable.disable.users.ok-- separator --erin disabled", "disabled"},
      {"toggle a user neither enabled nor disabled", "op=ToggleEnableDisable&userName=dave", "",
       "enable.disable.users.none", "na"},
      {"toggle nobody", "op=ToggleEnableDisable&userName=", "", "enable.disable.users.username", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TemplateDump page = admin->post("action=userAction", c.body);
    const std::string request = sent.fresh();
    // Collects the enable and disable lines sent, enable ones first. At most one is expected.
    const Names changes = [&] {
      Names all = commandsOf(request, "enableuser");
      for (const std::string& line : commandsOf(request, "disableuser")) all.push_back(line);
      return all;
    }();
    // An empty line in the case means nothing of either kind may be sent.
    EXPECT_EQ(changes, *c.line ? Names{c.line} : Names{});
    EXPECT_EQ(page.var("OPERATIONMESSAGE"), std::string(c.key));
    EXPECT_EQ(page.var("doneActionsForEnableDisable"), "1");
    EXPECT_EQ(page.var("SHOWLISTUSER"), "1");
    const std::string body = c.body;
    // The name is everything after "userName=", whose nine characters are skipped.
    const std::string user = body.substr(body.find("userName=") + 9);
    // An empty name has no line to check. For x9\, userOnServer gives "(none)", which has no '|'.
    // rfind then gives npos, +1 wraps to 0, and the whole "(none)" is compared.
    if (!user.empty()) {
      const std::string line = userOnServer(user);
      EXPECT_EQ(line.substr(line.rfind('|') + 1), c.access);
    }
  }
  // With the user database off nothing toggles.
  setServerKey("EnableUserDB", "0");
  TemplateDump page = admin->post("action=userAction", "op=ToggleEnableDisable&userName=bob");
  EXPECT_EQ(page.var("OPERATIONMESSAGE"), "enable.disable.users.none");
  EXPECT_TRUE(commandsOf(sent.fresh(), "disableuser").empty());
}

// Each case posts a change for its user, alice by default. lines is what must be sent in a row,
// key is the panel's outcome, and reason, when not null, is the second panel's text.
TEST_F(UserPages, PasswordChangeAsAdministrator) {
  struct Case {
    const char* what;
    std::string body;
    Names lines;  // sent in a row; empty when no passwd may be sent
    const char* key;
    const char* reason;  // the reason shown, or the server's answer (escaped as a message is)
    std::string user = "alice";
  };
  // A mismatch is reported before a short password, and a missing name before either. Cases with
  // no user send an empty userName and expect nothing after the separator. In the answers, \' and
  // \x3e are script escapes of a quote and '>'.
  const Case cases[] = {
      // The server's answer alone: nothing of its questions.
      {"the VQ password", "newpassword=fresh-one&newpassword2=fresh-one",
       {"passwd --username=\"alice\"", "fresh-one", "fresh-one"}, "modify.users.ok-- separator --alice",
       "VQ\\x3e 100 Password of user \\'alice\\' changed "},
      {"on the system too", "newpassword=fresh-two&newpassword2=fresh-two&setToSystemToo=1",
       {"passwd --username=\"alice\" --system=\"1\"", "fresh-two", "fresh-two"},
       "modify.users.system.ok-- separator --alice",
       "VQ\\x3e 100 Password of user \\'alice\\' changed on VQ and on the system "},
      {"different passwords", "newpassword=fresh-one&newpassword2=fresh-two", {},
       "modify.users.none-- separator --alice", "modify.users.password.mismatch"},
      {"too short and different: the first reason", "newpassword=abc&newpassword2=abd", {},
       "modify.users.none-- separator --alice", "modify.users.password.mismatch"},
      {"too short", "newpassword=abc&newpassword2=abc", {}, "modify.users.none-- separator --alice",
       "modify.users.password.characters"},
      {"no user named", "newpassword=fresh-one&newpassword2=fresh-one", {}, "modify.users.none-- separator --",
       "modify.users.username", ""},
      {"no user named and different passwords: the name first", "newpassword=fresh-one&newpassword2=fresh-two", {},
       "modify.users.none-- separator --", "modify.users.username", ""},
      {"a user name that ends in a backslash", "newpassword=fresh-one&newpassword2=fresh-one", {},
       "modify.users.none-- separator --x9\\\\", nullptr, "x9\\"},  // escaped for the page's script
      {"a backslash at the end of a password is sent as typed", "newpassword=fresh-4%5C&newpassword2=fresh-4%5C",
       {"passwd --username=\"alice\"", "fresh-4\\", "fresh-4\\"}, "modify.users.ok-- separator --alice", nullptr},
      {"a current password the administrator's road never sends",
       "newpassword=fresh-5&newpassword2=fresh-5&currentPassword=a%22b",
       {"passwd --username=\"alice\"", "fresh-5", "fresh-5"}, "modify.users.ok-- separator --alice", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TemplateDump page =
        admin->post("action=userAction", "op=ChangePassword&userName=" + formValue(c.user) + "&" + c.body);
    const std::string request = sent.fresh();
    if (c.lines.empty())
      EXPECT_TRUE(commandsOf(request, "passwd").empty());
    else
      EXPECT_TRUE(sentInARow(request, c.lines)) << request;
    EXPECT_EQ(page.var("OPERATIONMESSAGEPANEL"), std::string(c.key));
    if (c.reason) {
      EXPECT_EQ(page.var("SERVEROPERATIONMESSAGEPANEL"), std::string(c.reason));
    }
    // The user page follows with the password tab.
    EXPECT_EQ(page.var("Change_Password_tab"), "1");
    EXPECT_EQ(page.var("SHOWSINGLEUSER"), "1");
    // Only alice's cases check the USER row.
    if (c.user == "alice") {
      EXPECT_EQ(rowsOf(page, "USER", {"USERNAME"}), Names{"alice"});
    }
  }
  // The last change sent for alice is fresh-5, and the accounts file holds it.
  EXPECT_NE(tree.readFile(testsupport::standinFile("localhost", "22", "accounts")).find("alice:fresh-5:user"),
            std::string::npos);
  // The server refuses a disabled user's password.
  TemplateDump page = admin->post("action=userAction", "op=ChangePassword&userName=bob&newpassword=fresh-one&newpassword2=fresh-one");
  EXPECT_EQ(page.var("OPERATIONMESSAGEPANEL"), "modify.users.none-- separator --bob");
  EXPECT_NE(page.var("SERVEROPERATIONMESSAGEPANEL")->find("disabled"), std::string::npos);
  EXPECT_EQ(page.var("messageAction"), "Cannot change password, the user must be enabled.");
}

// A server that echoes nothing and ends no question's line writes its next
// question, or its answer, on the line of the question just answered: the
// server login, adding a user and changing a password go through all the
// same, and the pages show the server's answers alone.
TEST_F(UserPages, AServerThatLeavesItsQuestionsLinesOpen) {
  // The admin logs out and logs in again after the fault is set, so the new login meets the fault
  // too.
  admin->logout();
  servers.setFaults("localhost", "22", "openprompts *\n");
  // A failure shows within seconds, not at the minute's reply deadline.
  admin.emplace(tree, "localhost", "vqadmin", "vqadmin123",
                std::map<std::string, std::string>{{"VIVEREZID_TEST_REPLY_DEADLINE_MS", "3000"}});
  // The login still sends the name, the password and then userlevel, and the new session is an
  // administrator's.
  EXPECT_TRUE(sentInARow(sent.fresh(), {"login", "vqadmin", "vqadmin123", "userlevel"}));
  EXPECT_EQ(admin->get("action=showServer").var("USERISADMIN"), "1");
  sent.fresh();

  TemplateDump added = admin->post("action=userAdd", "userName=eve&pass1=eve-pw&pass2=eve-pw");
  EXPECT_TRUE(sentInARow(sent.fresh(), {"adduser --username=\"eve\" --system=\"0\" --nohome=\"1\"", "eve-pw", "eve-pw"}));
  EXPECT_EQ(added.var("OPERATIONMESSAGE"), "add.users.ok-- separator --eve");
  // SERVEROPERATIONMESSAGE holds only the escaped answer line, with no question before it.
  EXPECT_EQ(added.var("SERVEROPERATIONMESSAGE"), " User &#39;eve&#39; added.<br>");
  EXPECT_EQ(userOnServer("eve"), "eve|na|na|na|na|na||yes|enabled");

  TemplateDump changed =
      admin->post("action=userAction", "op=ChangePassword&userName=eve&newpassword=eve-new-pw&newpassword2=eve-new-pw");
  // The command and the new password twice are sent. The panel's answer matches the one a normal
  // server gives, and the accounts file has the new password.
  EXPECT_TRUE(sentInARow(sent.fresh(), {"passwd --username=\"eve\"", "eve-new-pw", "eve-new-pw"}));
  EXPECT_EQ(changed.var("OPERATIONMESSAGEPANEL"), "modify.users.ok-- separator --eve");
  EXPECT_EQ(changed.var("SERVEROPERATIONMESSAGEPANEL"), "VQ\\x3e 100 Password of user \\'eve\\' changed ");
  EXPECT_NE(tree.readFile(testsupport::standinFile("localhost", "22", "accounts")).find("eve:eve-new-pw:user"),
            std::string::npos);
  admin->logout();
}

// Uses a user-level console for alice: the password change needs the current password, and
// operations for administrators are refused before sending.
TEST_F(UserPages, AUserLevelLoginChangesItsOwnPasswordAndIsRefusedTheRest) {
  ConnectedConsole user(tree, "localhost", "alice", "alice123");
  sent.fresh();
  // Without the current password nothing is sent.
  TemplateDump page = user.post("action=userAction", "op=ChangePassword&userName=alice&newpassword=fresh-one&newpassword2=fresh-one");
  EXPECT_EQ(page.var("OPERATIONMESSAGEPANEL"), "modify.users.none-- separator --alice");
  EXPECT_EQ(page.var("SERVEROPERATIONMESSAGEPANEL"), "modify.users.password.current");
  EXPECT_TRUE(commandsOf(sent.fresh(), "passwd").empty());
  // A wrong current password is the server's refusal.
  page = user.post("action=userAction",
                   "op=ChangePassword&userName=alice&currentPassword=wrong-one&newpassword=fresh-one&newpassword2=fresh-one");
  // A wrong current password is sent after the command. The server refuses it, and the new
  // passwords are never sent.
  EXPECT_TRUE(sentInARow(sent.fresh(), {"passwd --username=\"alice\"", "wrong-one"}));
  EXPECT_EQ(page.var("OPERATIONMESSAGEPANEL"), "modify.users.none-- separator --alice");
  // The current one, then the new one twice.
  page = user.post("action=userAction",
                   "op=ChangePassword&userName=alice&currentPassword=alice123&newpassword=fresh-one&newpassword2=fresh-one");
  EXPECT_TRUE(sentInARow(sent.fresh(), {"passwd --username=\"alice\"", "alice123", "fresh-one", "fresh-one"}));
  EXPECT_EQ(page.var("OPERATIONMESSAGEPANEL"), "modify.users.ok-- separator --alice");
  EXPECT_NE(tree.readFile(testsupport::standinFile("localhost", "22", "accounts")).find("alice:fresh-one:user"),
            std::string::npos);

  // The operations that need an administrator refuse before sending.
  const std::pair<const char*, const char*> refused[] = {
      {"op=Enable&userName=bob", "enable.users.not.administartor"},
      {"op=Disable&userName=frank", "disable.users.not.administartor"},
      {"op=DeleteUser&userName=frank&deleteUserOption=fromVQ", "delete.users.privileges"},
      {"op=Delete&userName=frank", "delete.users.privileges"},
      {"op=Add", "add.users.privileges"},
  };
  for (const auto& [body, key] : refused) {
    SCOPED_TRACE(body);
    TemplateDump refusal = user.post("action=userAction", body);
    EXPECT_EQ(refusal.var("OPERATIONMESSAGE"), std::string(key));
    EXPECT_EQ(refusal.var("USERISADMIN"), "0");
    const std::string request = sent.fresh();
    // None of the four changing commands may appear in the request.
    for (const char* word : {"enableuser", "disableuser", "deleteuser", "adduser"})
      EXPECT_TRUE(commandsOf(request, word).empty()) << word;
  }
  // Adding is the server's decision.
  page = user.post("action=userAdd", "userName=newbie&pass1=secret1&pass2=secret1");
  // The command is sent and the server refuses it for a user-level login, which gives the generic
  // failure key.
  EXPECT_TRUE(sentInARow(sent.fresh(), {"adduser --username=\"newbie\" --system=\"0\" --nohome=\"1\""}));
  EXPECT_EQ(page.var("OPERATIONMESSAGE"), "last.operation.failed");
  EXPECT_EQ(page.var("USERISADMIN"), "0");
  user.logout();
}

// After logout, every user page, including an operation, falls back to the server page without the
// user list.
TEST_F(UserPages, PagesOfAServerNotLoggedInShowTheServerPage) {
  admin->logout();
  for (const char* action : {"userList", "userList.byUserName&userName=alice", "userAdd", "userAction&op=Enable&userName=bob",
                             "showUserAddForm"}) {
    SCOPED_TRACE(action);
    TemplateDump page = admin->get(std::string("action=") + action + "&vqserver=localhost");
    EXPECT_EQ(page.var("SHOWSINGLESERVER"), "1");
    EXPECT_EQ(page.var("SHOWLISTUSER"), std::nullopt);
  }
}

}  // namespace
