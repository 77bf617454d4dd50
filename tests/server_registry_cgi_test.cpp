// The server registry pages through the real executable: a registered
// manager user's registry (table server) and a guest's own list (kept in
// the manager cache record), step by step.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/CgiRunner.h"
#include "tests/support/ConsoleBrowser.h"
#include "tests/support/TemplateDump.h"

namespace {

using testsupport::rowsOf;

using testsupport::ConsoleBrowser;
using testsupport::TemplateDump;
using testsupport::TestTree;
using Vars = std::map<std::string, std::optional<std::string>>;
using Rows = std::vector<std::string>;

// Runs the sqlite3 command-line program on the tree's configuration database and returns its
// standard output. In sqlite3's default list mode each row prints as its columns joined by '|' and
// ended by a newline, which is the form kInitial and every stored expectation below are written
// in.
std::string sql(const TestTree& tree, const std::string& statement) {
  return testsupport::runProgram({"sqlite3", tree.configDb(), statement}).out;
}

// One step of a registry scenario: a request, what its page must show and
// what the registry holds afterwards.
struct Step {
  // Streamed into every failed expectation of the step, so a failure names the step it came from.
  const char* what;
  std::string query;
  // An empty body makes runSteps send a GET of the query; any other body is POSTed with the query.
  std::string body;
  // Each variable is compared with page.var as written, so a nullopt entry expects the page to
  // give no value for that variable.
  Vars page;
  // Unset skips the check, while an empty Rows asserts that the page lists nothing.
  std::optional<Rows> listed;    // VQSERVERSLIST: name host port
  std::optional<Rows> selected;  // VQSERVER: name host port
  // Compared with a dump of the whole table across all users, read straight from the database
  // after the request rather than from the page.
  std::optional<std::string> stored;  // the rows of table server (registered users)
};

// Every test gets a fresh TestTree; steps within one test share it and the browser's session.
class ServerRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    // Templates are installed before any request is made; every page in this file is read back
    // through TemplateDump.
    testsupport::installTestTemplates(tree);
    tree.writeConfig("");
  }

  // Steps run in order on one browser, so each step sees the session, selection and rows left by
  // the steps before it. Only EXPECT is used, so one failing step does not stop the rest.
  void runSteps(ConsoleBrowser& browser, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      // The query alone picks the action; the body carries the form fields, and for some steps
      // also the op.
      TemplateDump page = s.body.empty() ? browser.get(s.query) : browser.post(s.query, s.body);
      for (const auto& [name, value] : s.page) EXPECT_EQ(page.var(name), value) << s.what << ": " << name;
      if (s.listed) {
        EXPECT_EQ(rowsOf(page, "VQSERVERSLIST", {"name", "hostname", "portnumber"}), *s.listed) << s.what;
      }
      if (s.selected) {
        EXPECT_EQ(rowsOf(page, "VQSERVER", {"name", "hostname", "portnumber"}), *s.selected) << s.what;
      }
      // The dump is ordered by user_name and then name, so its text does not depend on insertion
      // order.
      if (s.stored) {
        EXPECT_EQ(sql(tree, "SELECT user_name, name, hostname, portnumber FROM server ORDER BY user_name, name"),
                  *s.stored)
            << s.what;
      }
    }
  }

  // One tree per test, set up in SetUp; tests that need a second tree build their own.
  TestTree tree;
};

// The one row the table holds right after SetUp, as the dump prints it: user, name, host and port.
const std::string kInitial = "viverezid|localhost|localhost|22\n";

// Walks a registered user's registry through listing, the add form, a successful add, every kind
// of refused add, login and selection of an entry, changes, and deletes. Refused steps expect the
// stored table to stay as it was.
TEST_F(ServerRegistry, RegisteredUserAddsModifiesAndDeletes) {
  ConsoleBrowser browser(tree);
  browser.login("viverezid", "viverezid");
  // In the dump "alpha" sorts before "localhost" under the same user, so the new row comes first.
  const std::string withAlpha = "viverezid|alpha|alpha.example.test|2222\n" + kInitial;
  // Ports 0 and 65536 are refused, while 65535 is accepted. A hostname starting with '-' is
  // refused. A modify with an empty name keeps the selected name, and a rename moves the selection
  // and the order links to the new name. Only "op=Delete" with a capital letter deletes. Selecting
  // a name that is not stored shows that name with an empty host and port.
  runSteps(browser, {
      {"the list", "action=confManagerServers", "",
       {{"SHOWCONFIGURATIONVIVEREZIDSERVERSFORM", "1"}, {"NO_VQ_SERVER_LIST", "0"}, {"VQ_SERVER_SELECTED", "0"},
        {"allowToModifyServerConfigurations", "1"}, {"OPERATIONMESSAGE", ""}},
       Rows{"localhost localhost 22"}, Rows{}, kInitial},
      {"the add form", "action=confManagerServers&op=showAddServerForm", "",
       {{"SHOWADDSERVERFORM", "1"}, {"SHOWCONFIGURATIONVIVEREZIDSERVERSFORM", std::nullopt}}, Rows{}, {}, {}},
      {"add", "action=confManagerServers.add", "name=alpha&hostname=alpha.example.test&portnumber=2222",
       {{"OPERATIONMESSAGE", "add.servers.ok-- separator --alpha"}, {"SHOWADDSERVERFORM", std::nullopt}},
       Rows{"alpha alpha.example.test 2222", "localhost localhost 22"}, {}, withAlpha},
      {"add a taken host under a taken name: the host is told", "action=confManagerServers", "op=ADD&name=alpha&hostname=localhost&portnumber=22",
       {{"OPERATIONMESSAGE", "add.servers.already.exist-- separator --localhost"}, {"SHOWADDSERVERFORM", "1"}},
       Rows{}, {}, withAlpha},
      {"add a taken name", "action=confManagerServers.add", "name=alpha&hostname=other.example.test&portnumber=22",
       {{"OPERATIONMESSAGE", "add.servers.already.exist-- separator --alpha"}}, {}, {}, withAlpha},
      {"add with an empty field", "action=confManagerServers.add", "name=beta&hostname=&portnumber=22",
       {{"OPERATIONMESSAGE", "add.servers.empty.field"}, {"SHOWADDSERVERFORM", "1"}}, Rows{}, {}, withAlpha},
      {"a host the browser found wrong", "action=confManagerServers.add",
       "name=beta&hostname=x&portnumber=22&wrongHostName=b%27ad%20host",
       {{"OPERATIONMESSAGE", "add.servers.wrong.field.hostname-- separator --\"b\\'ad host\""},
        {"SHOWADDSERVERFORM", "1"}}, Rows{}, {}, withAlpha},
      // Hosts that the ssh client would take for an option, and ports out of range.
      {"host like an option", "action=confManagerServers.add", "name=beta&hostname=-oProxyCommand&portnumber=22",
       {{"OPERATIONMESSAGE", "add.servers.none-- separator --beta"}, {"SHOWADDSERVERFORM", "1"},
        {"SHOWCONFIGURATIONVIVEREZIDSERVERSFORM", std::nullopt}}, {}, {}, withAlpha},
      {"port 0", "action=confManagerServers.add", "name=beta&hostname=beta.example.test&portnumber=0",
       {{"OPERATIONMESSAGE", "add.servers.none-- separator --beta"}}, {}, {}, withAlpha},
      {"port 65536", "action=confManagerServers.add", "name=beta&hostname=beta.example.test&portnumber=65536",
       {{"OPERATIONMESSAGE", "add.servers.none-- separator --beta"}}, {}, {}, withAlpha},
      {"a name with a blank", "action=confManagerServers.add", "name=be+ta&hostname=beta.example.test&portnumber=22",
       {{"OPERATIONMESSAGE", "add.servers.none-- separator --be ta"}}, {}, {}, withAlpha},
      {"add beta", "action=confManagerServers.add", "name=beta&hostname=beta.example.test&portnumber=65535",
       {{"OPERATIONMESSAGE", "add.servers.ok-- separator --beta"}},
       Rows{"alpha alpha.example.test 2222", "beta beta.example.test 65535", "localhost localhost 22"}, {}, {}},
      // The "Log in" action beside an entry: the server login form of its host and port.
      {"log in to alpha", "action=showServer&vqserver=alpha.example.test", "",
       {{"SHOWSINGLESERVER", "1"}, {"vqserver.name", "alpha"}, {"vqserver.host", "alpha.example.test"},
        {"vqserver.port", "2222"}, {"vqserver.loggedIn", ""}}, {}, {}, {}},
      {"select alpha", "action=confManagerServers&vqserver=alpha&vqserver_host=alpha.example.test", "",
       {{"VQ_SERVER_SELECTED", "1"}, {"SHOWCONFIGURATIONVIVEREZIDSERVERSFORM", "1"}},
       {}, Rows{"alpha alpha.example.test 2222"}, {}},
      {"change only the port", "action=confManagerServers.change&vqserver=alpha&vqserver_host=alpha.example.test",
       "op=Modify&name=alpha&hostname=alpha.example.test&portnumber=2200",
       {{"OPERATIONMESSAGEPANEL", "modify.servers.ok"}, {"Modified_VQ_server_configuration", "1"},
        {"OPERATIONMESSAGE", std::nullopt}},
       {}, Rows{"alpha alpha.example.test 2200"}, {}},
      {"rename: the selection follows", "action=confManagerServers.change&vqserver=alpha",
       "op=Modify&name=gamma&hostname=gamma.example.test&portnumber=2200",
       {{"OPERATIONMESSAGEPANEL", "modify.servers.ok"}, {"linkOrder1", "?page=body&action=confManagerServers&vqserver=gamma&pageNumber=1&order1=2"}},
       Rows{"beta beta.example.test 65535", "gamma gamma.example.test 2200", "localhost localhost 22"},
       Rows{"gamma gamma.example.test 2200"}, {}},
      {"modify into another entry's name", "action=confManagerServers.change&vqserver=gamma",
       "op=Modify&name=beta&hostname=gamma.example.test&portnumber=2200",
       {{"OPERATIONMESSAGEPANEL", "modify.servers.already.exist-- separator --beta"}},
       {}, Rows{"gamma gamma.example.test 2200"}, {}},
      {"modify into another entry's host", "action=confManagerServers.change&vqserver=gamma",
       "op=Modify&name=&hostname=beta.example.test&portnumber=2200",
       {{"OPERATIONMESSAGEPANEL", "modify.servers.already.exist-- separator --beta.example.test"}},
       {}, Rows{"gamma gamma.example.test 2200"}, {}},
      {"modify to a bad host", "action=confManagerServers.change&vqserver=gamma",
       "op=Modify&name=&hostname=-x&portnumber=2200",
       {{"OPERATIONMESSAGEPANEL", "modify.servers.none"}}, {}, Rows{"gamma gamma.example.test 2200"}, {}},
      {"modify an entry that is not there", "action=confManagerServers.change&vqserver=nothere",
       "op=Modify&name=&hostname=nothere.example.test&portnumber=22",
       {{"OPERATIONMESSAGEPANEL", "modify.servers.none"}}, {}, Rows{"nothere  "}, {}},
      {"delete without a selection", "action=confManagerServers.del", "op=Delete",
       {{"OPERATIONMESSAGE", "delete.servers.no.selection"}},
       Rows{"beta beta.example.test 65535", "gamma gamma.example.test 2200", "localhost localhost 22"}, {}, {}},
      {"op delete in small letters deletes nothing", "action=confManagerServers&vqserver=beta", "op=delete",
       {{"OPERATIONMESSAGE", ""}}, {}, Rows{}, {}},
      {"delete an entry that is not there", "action=confManagerServers.del&vqserver=nothere", "op=Delete",
       {{"OPERATIONMESSAGE", "delete.servers.none-- separator --nothere"}}, {}, {}, {}},
      {"delete beta", "action=confManagerServers&vqserver=beta", "op=Delete",
       {{"OPERATIONMESSAGE", "delete.servers.ok-- separator --beta"}, {"VQ_SERVER_SELECTED", "0"}},
       Rows{"gamma gamma.example.test 2200", "localhost localhost 22"}, Rows{},
       "viverezid|gamma|gamma.example.test|2200\n" + kInitial},
  });
  // The plain list.
  TemplateDump page = browser.get("action=listServers");
  // The plain list is sorted by name and numbers its rows from 0 in row_even. It shows gamma,
  // which alpha was renamed to, and no longer shows beta, which was deleted.
  EXPECT_EQ(rowsOf(page, "VQSERVERSLIST", {"row_even", "name", "hostname"}),
            (Rows{"0 gamma gamma.example.test", "1 localhost localhost"}));
}

// The administrator creates the manager ann. Ann may add entries from the start, but she may
// modify them only once the administrator has set allowManagerModifyServerConfigurations through
// the letManager options update.
TEST_F(ServerRegistry, ManagersModifyOnlyWhenTheOptionsAllowIt) {
  {
    // This browser is scoped to the block; after it, only what it wrote into the tree matters.
    ConsoleBrowser admin(tree);
    admin.login("viverezid", "viverezid");
    // Both password fields carry the same value, so the account is created with the password ann
    // logs in with.
    admin.post("action=confManagerUsers",
               "op=Add&vqman_new_usr_name=ann&vqman_new_usr_pass1=secret1&vqman_new_usr_pass2=secret1");
  }
  ConsoleBrowser ann(tree);
  ann.login("ann", "secret1");
  // Ann's rows are stored under user_name "ann", which sorts before "viverezid", so her row leads
  // the dump.
  runSteps(ann, {
      {"add", "action=confManagerServers.add", "name=a1&hostname=a1.example.test&portnumber=22",
       {{"OPERATIONMESSAGE", "add.servers.ok-- separator --a1"},
        {"allowManagerModifyServerConfigurations", "0"}, {"allowToModifyServerConfigurations", std::nullopt}},
       Rows{"a1 a1.example.test 22"}, {}, "ann|a1|a1.example.test|22\n" + kInitial},
      {"modify refused", "action=confManagerServers.change&vqserver=a1", "op=Modify&name=a1&hostname=a1.example.test&portnumber=23",
       {{"OPERATIONMESSAGE", "modify.servers.restriction"}}, {}, Rows{"a1 a1.example.test 22"}, {}},
  });
  {
    ConsoleBrowser admin(tree);
    admin.login("viverezid", "viverezid");
    // The options update is posted only after writeWebServerConf has put that file into the tree.
    testsupport::writeWebServerConf(tree);
    admin.post("action=confManagerOptions", "update=letManager&allowManagerModifyServerConfigurations=1");
  }
  // The same ann browser, without a new login, now sees the option set. This shows the option is
  // read per request and is not fixed in her session at login.
  runSteps(ann, {
      {"modify allowed", "action=confManagerServers.change&vqserver=a1", "op=Modify&name=a1&hostname=a1.example.test&portnumber=23",
       {{"OPERATIONMESSAGEPANEL", "modify.servers.ok"}, {"allowManagerModifyServerConfigurations", "1"},
        {"allowToModifyServerConfigurations", "1"}},
       {}, Rows{"a1 a1.example.test 23"}, "ann|a1|a1.example.test|23\n" + kInitial},
      // Each user's registry is his own: the administrator's "localhost" is no collision.
      {"another user's host", "action=confManagerServers.add", "name=local&hostname=localhost&portnumber=22",
       {{"OPERATIONMESSAGE", "add.servers.ok-- separator --local"}}, {}, {}, {}},
  });
}

// Eleven adds, s10 to s20, plus localhost give 12 entries. At ten per page that makes two pages:
// page 1 holds localhost and s10 to s18, and page 2 holds s19 and s20, with row_even starting
// again at 0.
TEST_F(ServerRegistry, ListPagesTenAtATime) {
  ConsoleBrowser browser(tree);
  browser.login("viverezid", "viverezid");
  // Two-digit numbers keep the names' string order equal to their numeric order.
  for (int i = 10; i < 21; ++i) {
    const std::string n = std::to_string(i);
    browser.post("action=confManagerServers.add", "name=s" + n + "&hostname=h" + n + ".example.test&portnumber=" + n);
  }
  TemplateDump page = browser.get("action=confManagerServers&pageNumber=2");
  EXPECT_EQ(rowsOf(page, "VQSERVERSLIST", {"row_even", "name"}), (Rows{"0 s19", "1 s20"}));
  // order3=2 sorts by port, descending. The ports are 10 to 20 plus localhost's 22, so 22 comes
  // first. addOrderParam repeats the order parameter for the row's links.
  page = browser.get("action=confManagerServers&order3=2");
  Rows rows = rowsOf(page, "VQSERVERSLIST", {"portnumber", "addOrderParam"});
  // ASSERT stops the test here, so front() below is never called on an empty list.
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows.front(), "22 &order3=2");
  // Twelve entries at ten per page need two pages.
  EXPECT_EQ(page.var("LastPageNumber"), "2");
}

// A long registry written behind the console's back (an import, an older
// tool): the page counts it, clamps the page asked for and takes each page
// from the database, in every order, losing or repeating no entry.
TEST_F(ServerRegistry, LongListIsCountedAndPagedInTheDatabase) {
  ConsoleBrowser browser(tree);
  // The rows inserted next bypass the console. Ann's "other" row belongs to another user and must
  // not be counted, so viverezid has 25 plus localhost, which makes 26.
  browser.login("viverezid", "viverezid");
  // 25 more entries: names upwards, hosts downwards, ports in threes.
  sql(tree, "INSERT INTO server (user_name, name, hostname, portnumber) "
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 25) "
            "SELECT 'viverezid', printf('s%02d', i), printf('h%02d.example.test', 30 - i), 20 + i % 3 FROM n;"
            "INSERT INTO server VALUES ('ann', 'other', 'other.example.test', 22);");
  // parameter is appended to each page's query. The field's values, read over all three pages in
  // turn, must already be in sorted order.
  struct Order {
    const char* parameter;
    const char* field;  // non-decreasing or non-increasing over the pages
    bool descending;
  } orders[] = {
      {"", "name", false},           {"&order1=2", "name", true},
      {"&order2=1", "hostname", false}, {"&order2=2", "hostname", true},
      {"&order3=1", "portnumber", false}, {"&order3=2", "portnumber", true},
  };
  // Each ordering is checked on its own, collecting every row and every key across its pages.
  for (const Order& o : orders) {
    Rows all;
    std::vector<std::string> keys;
    // 26 entries give pages of 10, 10 and 6.
    for (int page = 1; page <= 3; ++page) {
      TemplateDump shown = browser.get("action=confManagerServers&pageNumber=" + std::to_string(page) + o.parameter);
      // 26 counts viverezid's entries only, leaving out ann's row.
      EXPECT_EQ(shown.var("itemsCount"), "26") << o.parameter;
      Rows rows = rowsOf(shown, "VQSERVERSLIST", {"name", "hostname", "portnumber"});
      EXPECT_EQ(rows.size(), page < 3 ? 10u : 6u) << o.parameter << " page " << page;
      all.insert(all.end(), rows.begin(), rows.end());
      // Only the sort field is collected, so ties do not matter: ports repeat as 20, 21 and 22,
      // and only monotonic order is checked.
      for (const std::string& key : rowsOf(shown, "VQSERVERSLIST", {o.field})) keys.push_back(key);
    }
    // Sorting a copy and comparing it with the original proves that the concatenated keys were
    // already in order. Sorting through reverse iterators gives descending order. The keys have
    // equal widths (s01, h05, 20), so string order matches numeric order.
    std::vector<std::string> sortedKeys = keys;
    if (o.descending)
      std::sort(sortedKeys.rbegin(), sortedKeys.rend());
    else
      std::sort(sortedKeys.begin(), sortedKeys.end());
    EXPECT_EQ(keys, sortedKeys) << o.parameter;
    // After sorting, adjacent_find finds any entry seen on two pages. No repeats together with a
    // size of 26 means each of the 26 entries appeared exactly once.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << o.parameter << ": an entry twice";
    EXPECT_EQ(all.size(), 26u) << o.parameter;
    // For i = 7 the insert gives name s07, host h23 (30 - 7) and port 21 (20 + 7 % 3).
    EXPECT_EQ(std::count(all.begin(), all.end(), "s07 h23.example.test 21"), 1) << o.parameter;
  }

  // A page beyond the last shows the last.
  TemplateDump last = browser.get("action=confManagerServers&pageNumber=99");
  // 26 entries make three pages, so page 99 is clamped to 3.
  EXPECT_EQ(last.var("pageNumber"), "3");
  EXPECT_EQ(last.var("isLastPage"), "1");
  // By name, pages 1 and 2 hold localhost and s01 to s19, which is 20 entries. The last page
  // therefore holds the 21st to 26th: s20 to s25.
  EXPECT_EQ(rowsOf(last, "VQSERVERSLIST", {"row_even", "name"}),
            (Rows{"0 s20", "1 s21", "0 s22", "1 s23", "0 s24", "1 s25"}));

  // The plain list has every entry, by name.
  Rows plain = rowsOf(browser.get("action=listServers"), "VQSERVERSLIST", {"row_even", "name", "hostname"});
  // The plain list is not paged, so all 26 entries appear on it.
  ASSERT_EQ(plain.size(), 26u);
  EXPECT_EQ(plain.front(), "0 localhost localhost");
  // s01 gets host h29 (30 - 1) and s25 gets h05. row_even alternates from 0, so row 26, at index
  // 25, is 1.
  EXPECT_EQ(plain[1], "1 s01 h29.example.test");
  EXPECT_EQ(plain.back(), "1 s25 h05.example.test");
}

// A guest's list lives in its session, and the table keeps kInitial through every step. Unlike a
// registered user's list, it is shown in insertion order, so z stays ahead of a.
TEST_F(ServerRegistry, GuestKeepsItsOwnListInItsSession) {
  ConsoleBrowser guest(tree);
  // The guest flag is sent as "on" here and as "1" in the later tests.
  guest.post("action=userLogin", "viverezid_login_as_guest=on");
  // A name containing ';' is refused. An empty name in a modify keeps "a". When name and host
  // collide with different entries, the message names the entry met first in the list. Deleting z
  // a second time reports none.
  runSteps(guest, {
      {"empty", "action=confManagerServers", "",
       {{"NO_VQ_SERVER_LIST", "1"}, {"allowManagerModifyServerConfigurations", "1"},
        {"allowToModifyServerConfigurations", "1"}}, Rows{}, {}, kInitial},
      {"add z", "action=confManagerServers.add", "name=z&hostname=z.example.test&portnumber=22",
       {{"OPERATIONMESSAGE", "add.servers.ok-- separator --z"}}, Rows{"z z.example.test 22"}, {}, kInitial},
      {"add a", "action=confManagerServers", "op=add&name=a&hostname=a.example.test&portnumber=2222",
       {{"OPERATIONMESSAGE", "add.servers.ok-- separator --a"}, {"NO_VQ_SERVER_LIST", "0"}},
       Rows{"z z.example.test 22", "a a.example.test 2222"}, {}, kInitial},
      {"name and host of one entry taken: the name is told", "action=confManagerServers.add", "name=a&hostname=a.example.test&portnumber=22",
       {{"OPERATIONMESSAGE", "add.servers.already.exist-- separator --a"}, {"SHOWADDSERVERFORM", "1"}}, {}, {}, {}},
      {"the first entry that collides is told", "action=confManagerServers.add", "name=a&hostname=z.example.test&portnumber=22",
       {{"OPERATIONMESSAGE", "add.servers.already.exist-- separator --z.example.test"}}, {}, {}, {}},
      {"a name that would break the list", "action=confManagerServers.add", "name=b%3Bc&hostname=b.example.test&portnumber=22",
       {{"OPERATIONMESSAGE", "add.servers.none-- separator --b;c"}}, {}, {}, {}},
      {"a host like an option", "action=confManagerServers.add", "name=b&hostname=-l&portnumber=22",
       {{"OPERATIONMESSAGE", "add.servers.none-- separator --b"}}, {}, {}, {}},
      {"log in to a", "action=showServer&vqserver=a.example.test", "",
       {{"SHOWSINGLESERVER", "1"}, {"vqserver.name", "a"}, {"vqserver.host", "a.example.test"},
        {"vqserver.port", "2222"}, {"vqserver.loggedIn", ""}}, {}, {}, {}},
      {"select a", "action=confManagerServers&vqserver=a", "",
       {{"VQ_SERVER_SELECTED", "1"}}, {}, Rows{"a a.example.test 2222"}, {}},
      {"modify a", "action=confManagerServers.change&vqserver=a", "name=&hostname=a2.example.test&portnumber=2223",
       {{"OPERATIONMESSAGEPANEL", "modify.servers.ok"}},
       Rows{"z z.example.test 22", "a a2.example.test 2223"}, Rows{"a a2.example.test 2223"}, {}},
      {"modify into z's host", "action=confManagerServers.change&vqserver=a", "name=&hostname=z.example.test&portnumber=2223",
       {{"OPERATIONMESSAGEPANEL", "modify.servers.already.exist-- separator --z.example.test"}},
       Rows{"z z.example.test 22", "a a2.example.test 2223"}, {}, {}},
      {"delete z", "action=confManagerServers.del&vqserver=z", "op=Delete",
       {{"OPERATIONMESSAGE", "delete.servers.ok-- separator --z"}}, Rows{"a a2.example.test 2223"}, {}, {}},
      {"delete z again", "action=confManagerServers.del&vqserver=z", "op=Delete",
       {{"OPERATIONMESSAGE", "delete.servers.none-- separator --z"}}, Rows{"a a2.example.test 2223"}, {}, kInitial},
  });
  // Another browser's guest has a list of its own.
  ConsoleBrowser other(tree);
  // A second browser starts a separate session, so its guest begins with an empty list.
  other.post("action=userLogin", "viverezid_login_as_guest=1");
  EXPECT_EQ(rowsOf(other.get("action=confManagerServers"), "VQSERVERSLIST", {"name"}), Rows{});
}

// Names and hosts are kept to 255 bytes, and no host may take the form of
// the console's own record names ("VIVerezid-" in any case), for a
// registered user and a guest alike, when adding and when changing.
TEST_F(ServerRegistry, OverlongNamesAndReservedHostsAreRefused) {
  // 255 bytes is the longest name accepted; 256 is one byte over.
  const std::string name255(255, 'n'), name256(256, 'n');
  // 252 + 3 + 1 bytes gives a host of 256 bytes.
  const std::string host256 = std::string(252, 'h') + ".io" + "x";
  // Each pass gets a tree of its own, so the guest pass does not see the entry stored in the
  // registered pass.
  for (const bool guest : {false, true}) {
    TestTree own;
    testsupport::installTestTemplates(own);
    own.writeConfig("");
    ConsoleBrowser browser(own);
    if (guest)
      browser.post("action=userLogin", "viverezid_login_as_guest=1");
    else
      browser.login("viverezid", "viverezid");
    const char* who = guest ? "guest" : "registered";
    // An add reports in OPERATIONMESSAGE and a change in OPERATIONMESSAGEPANEL; both use the
    // add.servers message keys.
    struct Case {
      std::string query, body, variable, message;
    } cases[] = {
        {"action=confManagerServers.add", "name=" + name256 + "&hostname=a.example.test&portnumber=22",
         "OPERATIONMESSAGE", "add.servers.too.long"},
        {"action=confManagerServers.add", "name=a&hostname=" + host256 + "&portnumber=22", "OPERATIONMESSAGE",
         "add.servers.too.long"},
        {"action=confManagerServers.add", "name=a&hostname=VIVerezid-console.example.test&portnumber=8080",
         "OPERATIONMESSAGE", "add.servers.reserved.host"},
        {"action=confManagerServers.add", "name=a&hostname=viverezid-x&portnumber=22", "OPERATIONMESSAGE",
         "add.servers.reserved.host"},
        {"action=confManagerServers.add", "name=" + name255 + "&hostname=b.example.test&portnumber=22",
         "OPERATIONMESSAGE", "add.servers.ok-- separator --" + name255},
        {"action=confManagerServers.change&vqserver=" + name255,
         "name=&hostname=ViVeReZiD-b.example.test&portnumber=22", "OPERATIONMESSAGEPANEL",
         "add.servers.reserved.host"},
        {"action=confManagerServers.change&vqserver=" + name255, "name=" + name256 + "&hostname=b.example.test&portnumber=22",
         "OPERATIONMESSAGEPANEL", "add.servers.too.long"},
    };
    // The cases run in order: the two change cases modify the 255-byte entry that the fifth case
    // adds. The reserved prefix is refused in every letter case tried.
    for (const Case& c : cases) {
      TemplateDump page = browser.post(c.query, c.body);
      EXPECT_EQ(page.var(c.variable), c.message) << who << ": " << c.body;
    }
    // Only the entry of 255 bytes was stored, unchanged.
    EXPECT_EQ(rowsOf(browser.get("action=listServers"), "VQSERVERSLIST", {"name", "hostname"}),
              guest ? Rows{name255 + " b.example.test"} : (Rows{"localhost localhost", name255 + " b.example.test"}))
        << who;
  }
}

// A refused console login leaves the typed name in the browser session's
// record; no page then treats the visitor as that user. The server list and
// the display names of the server page come from the logged-in user's own
// registry only.
TEST_F(ServerRegistry, NothingOfAUserShowsAfterARefusedLogin) {
  {
    ConsoleBrowser admin(tree);
    admin.login("viverezid", "viverezid");
    // Alpha goes into viverezid's registry only, and every case below looks for it.
    admin.post("action=confManagerServers.add", "name=alpha&hostname=alpha.example.test&portnumber=2222");
  }
  struct Case {
    const char* what;
    std::string loginBody;  // empty: no login at all
    Rows listed;
    std::string alphaName, alphaPort;  // on the server page of alpha.example.test
    std::optional<std::string> user;    // viverezid_userName
  } cases[] = {
      {"refused login", "viverezid_login=viverezid&viverezid_pass=wrong", Rows{}, "", "", std::nullopt},
      {"refused login of a name without an account", "viverezid_login=nobody&viverezid_pass=wrong", Rows{}, "", "",
       std::nullopt},
      {"no login", "", Rows{}, "", "", std::nullopt},
      {"the user's own login", "viverezid_login=viverezid&viverezid_pass=viverezid",
       Rows{"alpha alpha.example.test 2222", "localhost localhost 22"}, "alpha", "2222", "viverezid"},
      {"a guest", "viverezid_login_as_guest=1", Rows{"g1 g1.example.test 22"}, "", "", "user_is_a_guest_user"},
  };
  // A fresh browser for each case, so no session carries over from the previous case.
  for (const Case& c : cases) {
    ConsoleBrowser browser(tree);
    // The login is posted only when a body is given; the "no login" case sends no request before
    // listing.
    if (!c.loginBody.empty()) browser.post("action=userLogin", c.loginBody);
    // Only the guest case adds g1, to its own session list, before the list is read.
    if (c.loginBody == "viverezid_login_as_guest=1")
      browser.post("action=confManagerServers.add", "name=g1&hostname=g1.example.test&portnumber=22");
    TemplateDump list = browser.get("action=listServers");
    EXPECT_EQ(rowsOf(list, "VQSERVERSLIST", {"name", "hostname", "portnumber"}), c.listed) << c.what;
    // The server page is looked up by host. Its name and port are filled only when the visitor's
    // own registry holds alpha.example.test, which here is only viverezid's own login.
    TemplateDump server = browser.get("action=showServer&vqserver=alpha.example.test");
    EXPECT_EQ(server.var("vqserver.name"), c.alphaName) << c.what;
    EXPECT_EQ(server.var("vqserver.port"), c.alphaPort) << c.what;
    // nullopt for the refused logins and for no login: the page gives no value for the user name,
    // even though a refused name stays in the session.
    EXPECT_EQ(server.var("viverezid_userName"), c.user) << c.what;
  }
}

}  // namespace
