// The road of a CGI request through the real executable: prologue, page
// template, dispatch and error page, asserted on the variables that the
// test template set prints.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>

#include "managerdb/CacheValue.h"
#include "managerdb/Database.h"
#include "managerdb/DatabaseBootstrap.h"
#include "managerdb/SessionStore.h"
#include "managerdb/VQCache.h"
#include "serverdata/ManagerRecordKeys.h"
#include "tests/support/CgiRunner.h"
#include "tests/support/TemplateDump.h"
#include "web/RequestRoad.h"

namespace {

using testsupport::RunResult;
using testsupport::TemplateDump;
using testsupport::TestTree;
using Map = CacheValue::Map;

// Thirty-two characters, like a generated id; the executable keeps it as the browser's id, as
// CURRENT_SESSIONID staying unset on the pages shows.
const std::string kCookie = "RoadTestSessionIdOfThirtyTwoChar";
// The id under which this browser session's manager state is stored for the host
// console.example.test:8080, which the pages print as HOSTNAME; records seeded under it reach the
// page.
const std::string kManagerRecord = "vq_" + kCookie + "_VIVerezid-console.example.test_8080";
// The exact header block of an HTML page, ended by its empty line.
const std::string kHtmlHeader = "Content-Type: text/html\nCache-Control: no-cache, no-store\nPragma: no-cache\n\n";

std::string sql(const std::string& db, const std::string& statement) {
  return testsupport::runProgram({"sqlite3", db, statement}).out;
}

// A tree with the test templates, an empty configuration file and both
// databases.
class RequestRoad : public ::testing::Test {
 protected:
  // One cookie-less request must succeed first; seed and sql then work on the databases it leaves
  // in the tree.
  void SetUp() override {
    testsupport::installTestTemplates(tree);
    tree.writeConfig("");
    ASSERT_EQ(testsupport::cgiGet(tree, "").status, 0);
  }

  // Writes cache records into the session database, as earlier requests
  // would have left them.
  void seed(const std::map<std::string, Map>& records) {
    Database db(tree.sessionDb(), false);
    ASSERT_TRUE(db.isOpen());
    SessionStore store(db, "sessions");
    for (const auto& [id, entries] : records) {
      auto record = store.open(id, VQCacheIDgenerator::generate_id);
      for (const auto& [key, value] : entries) record->set(key, value);
    }
    ASSERT_EQ(store.writeBack(), SessionStore::WriteBack::Stored);
  }

  // A GET request of the test browser session that must print a page.
  TemplateDump page(const std::string& query, RunResult* result = nullptr) {
    RunResult r = testsupport::cgiGet(tree, query, kCookie);
    EXPECT_EQ(r.status, 0) << query << ": " << r.err;
    if (result) *result = r;
    try {
      return testsupport::parseHtmlResponse(r.out);
    } catch (const std::exception& e) {
      ADD_FAILURE() << query << ": " << e.what();
      return {};
    }
  }

  TestTree tree;
};

TEST_F(RequestRoad, NoActionPrintsTheFramePageWithTheCommonVariables) {
  // A bare "action" without a value counts as no action, alone or after page=main.
  for (const char* query : {"", "action", "page=main&action"}) {
    RunResult r;
    TemplateDump dump = page(query, &r);
    EXPECT_EQ(r.out.substr(0, kHtmlHeader.size()), kHtmlHeader) << query;
    EXPECT_EQ(r.err, "") << query;
    EXPECT_EQ(dump.page, "main") << query;
    // std::nullopt means the template prints no value for that variable; with no manager record
    // seeded, the server counts and lists read "0" and the working server is empty.
    const std::map<std::string, std::optional<std::string>> expected = {
        {"CURRENT_SESSIONID", std::nullopt},  // the browser keeps the id it brought
        {"CURRENT_SERVER_VERSION_DESCRIPTION", "NO DESCRIPTION AVAILABLE"},
        {"Connected_Hosts_List", "0"},
        {"ALL_CONNECTED_SERVERS_NAME", "0"},
        {"ALL_CONNECTED_SERVERS_VERSION", "0"},
        {"HOSTNAME", "console.example.test:8080"},
        {"WORKING_VIVEREZID_NAME", "console"},
        {"WORKING_VQSERVER_NAME", ""},
        {"ALLOW_ONLY_LISTED_SERVER", std::nullopt},
        {"ALLOW_ALL_SERVER", "Allow_All_VQservers"},
        {"CURRENT_VIVEREZID_VERSION", "3.5.0"},
        {"CURRENT_VIVEREZID_RELEASE", "4"},
        {"WORKING_VIVEREZID_HOST", "console - console.example.test:8080"},
        {"WORKING_VQSERVER_HOST", ""},
        {"WORKING_VIVEREZID", "console.example.test"},
        {"userIsLogged", std::nullopt},
        {"viverezid_userName", std::nullopt},
        {"user_is_guest", std::nullopt},
        {"vqserver.login", std::nullopt},
        {"vqserver.loggedIn", "0"},
        {"SHOWERRORPAGE", std::nullopt},
    };
    for (const auto& [name, value] : expected) EXPECT_EQ(dump.var(name), value) << query << " " << name;
    // Times change between runs, so only their presence is checked.
    EXPECT_FALSE(dump.var("time.now").value_or("").empty()) << query;
    EXPECT_FALSE(dump.var("time.epoch").value_or("").empty()) << query;
  }
}

// "default" maps to the main template and sets none of the image folders, toolbarNop maps to
// toolbar.nop, and the body's sessions images come from the shared folder.
TEST_F(RequestRoad, PageParameterChoosesTheTemplateAndItsImages) {
  struct Case {
    const char* query;
    const char* page;
    std::map<std::string, std::optional<std::string>> images;
  } cases[] = {
      {"page=default", "main", {{"images_uri_toolbar", std::nullopt}, {"images_uri_tree", std::nullopt}}},
      {"page=toolbar",
       "toolbar",
       {{"images_uri_toolbar", "/viverezid/images/toolbar"}, {"images_uri_shared", "/viverezid/images/shared"}}},
      {"page=toolbarNop", "toolbar.nop", {{"images_uri_toolbar", std::nullopt}, {"images_uri_shared", std::nullopt}}},
      {"page=menu", "menu", {{"images_uri_tree", "/viverezid/images/tree"}, {"images_uri_menu", "/viverezid/images/menu"}}},
      {"page=body",
       "body",
       {{"images_uri_buttons", "/viverezid/images/buttons"}, {"images_uri_sessions", "/viverezid/images/shared"}}},
  };
  for (const Case& c : cases) {
    TemplateDump dump = page(c.query);
    EXPECT_EQ(dump.page, c.page) << c.query;
    for (const auto& [name, value] : c.images) EXPECT_EQ(dump.var(name), value) << c.query << " " << name;
    EXPECT_EQ(dump.var("CURRENT_SESSIONID"), std::nullopt) << c.query;
  }
}

// The error road loads the same template again, fails again, and leaves
// the built-in error page after the header block; the process ends with
// the failure's text.
TEST_F(RequestRoad, TemplateThatCannotBeLoadedEndsOnTheBuiltInErrorPage) {
  tree.writeFile("share/htdocs/viverezid/templates/broken.tmpl", "<TMPL_IF X>never closed\n");
  tree.writeConfig("HTML::Template.toolbar.filename = \"broken.tmpl\"\n");
  struct Case {
    const char* query;
    const char* err;
  } cases[] = {
      {"page=Body", "unknown http page parameter: Body"},
      {"page=nope&action=sessionList", "unknown http page parameter: nope"},
      {"page=menudata.js", "page 'menudata.js'"},
      {"page=body&action=x", "cannot open template file '"},  // body.tmpl removed below
      {"page=toolbar", "broken.tmpl"},
  };
  ::unlink(tree.path("share/htdocs/viverezid/templates/body.tmpl").c_str());
  // Each request fails in its own way: page names are matched with their case, so "Body" is
  // unknown; "page=body&action=x" fails on the removed body.tmpl; the toolbar fails on the
  // unclosed TMPL_IF of broken.tmpl. Each must still end with a nonzero status, the HTML header
  // block and the error heading.
  for (const Case& c : cases) {
    RunResult r = testsupport::cgiGet(tree, c.query, kCookie);
    EXPECT_NE(r.status, 0) << c.query;
    EXPECT_FALSE(r.timedOut) << c.query;
    std::string headers, body;
    ASSERT_TRUE(testsupport::splitResponse(r.out, headers, body)) << c.query << ": " << r.out;
    // headers comes back without the final empty line that kHtmlHeader ends with.
    EXPECT_EQ(headers + "\n", kHtmlHeader) << c.query;
    EXPECT_NE(body.find("<h1>The request could not be completed</h1>"), std::string::npos) << c.query;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.query << ": " << r.err;
  }
}

// A page reads an included file only when it shows it. One that cannot be
// parsed fails the page before any of it is printed: the response is the
// header block and the error page alone. When the error page itself
// includes the file, the built-in error page follows the header block.
TEST_F(RequestRoad, IncludedTemplateThatCannotBeParsedTakesTheErrorRoad) {
  // The body reads broken.tmpl only under SHOWLOGINFORM; the toolbar reads it always.
  const std::string dir = "share/htdocs/viverezid/templates/";
  tree.writeFile(dir + "broken.tmpl", "<TMPL_LOOP rows>never closed\n");
  tree.writeFile(dir + "body.tmpl", "PAGE=body\n<TMPL_INCLUDE variables.tmpl><TMPL_IF SHOWLOGINFORM><TMPL_INCLUDE broken.tmpl></TMPL_IF>");
  tree.writeFile(dir + "toolbar.tmpl", "PAGE=toolbar\n<TMPL_INCLUDE variables.tmpl><TMPL_INCLUDE broken.tmpl>");

  RunResult r;
  // showManager leaves SHOWLOGINFORM unset, so broken.tmpl is never read and nothing reaches
  // standard error.
  EXPECT_EQ(page("page=body&action=showManager", &r).page, "body");  // the file is not read
  EXPECT_EQ(r.err, "");

  // showLoginForm makes the body include broken.tmpl; what comes out is the body again as the
  // error page, with SHOWLOGINFORM unset so the include is skipped.
  TemplateDump dump = page("page=body&action=showLoginForm", &r);
  EXPECT_EQ(dump.var("SHOWERRORPAGE"), "1");
  EXPECT_EQ(dump.var("SHOWLOGINFORM"), std::nullopt);
  EXPECT_EQ(r.out.substr(0, kHtmlHeader.size()), kHtmlHeader);
  // The header block ends with an empty line, so every printed page starts with "\nPAGE="; a
  // second one would mean part of the failed page was printed before the error page.
  EXPECT_EQ(r.out.find("\nPAGE=", r.out.find("\nPAGE=") + 1), std::string::npos) << "a page before the error page: " << r.out;
  EXPECT_NE(r.err.find("broken.tmpl' line 1"), std::string::npos) << r.err;

  // The toolbar's error page includes broken.tmpl again, so it fails too and only the built-in
  // page follows the header block.
  r = testsupport::cgiGet(tree, "page=toolbar", kCookie);
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out.substr(0, kHtmlHeader.size()), kHtmlHeader);
  EXPECT_EQ(r.out.substr(kHtmlHeader.size()), Main::kBuiltInErrorPage);
  EXPECT_NE(r.err.find("broken.tmpl' line 1"), std::string::npos) << r.err;
}

// The method name is the action up to its first dot, so "sessionlist.byUserName" looks for
// "sessionlist", while ".byUserName" and "..." give an empty name. Names keep their case:
// "__DeleteSession" is unknown while "__deleteSession" works in a test below. The error page is
// the one the request asked for.
TEST_F(RequestRoad, UnknownActionEndsOnTheErrorPage) {
  struct Case {
    const char* query;
    const char* page;
    const char* name;  // after "Actions::"
  } cases[] = {
      {"action=nope", "main", "nope"},
      {"action=sessionlist.byUserName&page=body", "body", "sessionlist"},
      {"action=UserList&page=body", "body", "UserList"},
      {"action=", "main", ""},
      {"action=.byUserName", "main", ""},
      {"action=...", "main", ""},
      {"action=setLoggedTo&page=menu", "menu", "setLoggedTo"},
      {"action=generate_process_cookie", "main", "generate_process_cookie"},
      {"action=__DeleteSession", "main", "__DeleteSession"},
  };
  for (const Case& c : cases) {
    RunResult r;
    TemplateDump dump = page(c.query, &r);
    EXPECT_EQ(dump.page, c.page) << c.query;
    EXPECT_EQ(dump.var("SHOWERRORPAGE"), "1") << c.query;
    // The error page leaves the browser's cookie alone.
    EXPECT_EQ(dump.var("CURRENT_SESSIONID"), std::nullopt) << c.query;
    EXPECT_EQ(dump.var("CURRENT_SERVER_VERSION_DESCRIPTION"), "NO DESCRIPTION AVAILABLE") << c.query;
    EXPECT_EQ(r.err, std::string("viverezid: main::runAction: ERROR: method 'Actions::") + c.name + "' not defined\n")
        << c.query;
  }
}

// The error road's text on standard error is one line of the web server's
// error log: a request cannot end it early or add lines of its own.
TEST_F(RequestRoad, ErrorLogTextIsOneLineWhateverTheRequestHolds) {
  struct Case {
    const char* query;
    const char* name;  // as written after "Actions::"
  } cases[] = {
      {"action=x%0Aviverezid:%20forged%20line", "x\\x0aviverezid: forged line"},
      {"action=x%0D%0A%0D%0A", "x\\x0d\\x0a\\x0d\\x0a"},
      {"action=a%09b%1Bc%7Fd%00e", "a\\x09b\\x1bc\\x7fd\\x00e"},
      {"action=caf%C3%A9", "caf\xC3\xA9"},  // other bytes stay as they are
  };
  for (const Case& c : cases) {
    RunResult r;
    TemplateDump dump = page(c.query, &r);
    EXPECT_EQ(dump.var("SHOWERRORPAGE"), "1") << c.query;
    EXPECT_EQ(r.err, std::string("viverezid: main::runAction: ERROR: method 'Actions::") + c.name + "' not defined\n")
        << c.query;
  }
}

// Without a cookie the request opens a new browser session, and even its error page hands back the
// new id, 32 characters long.
TEST_F(RequestRoad, ErrorPageOfANewBrowserSessionCarriesItsNewId) {
  RunResult r = testsupport::cgiGet(tree, "action=nope");
  TemplateDump dump = testsupport::parseHtmlResponse(r.out);
  EXPECT_EQ(dump.var("SHOWERRORPAGE"), "1");
  EXPECT_EQ(dump.var("CURRENT_SESSIONID").value_or("").size(), 32u);
}

// A failure before any header block went out: the error page still begins
// with the HTML header block.
TEST_F(RequestRoad, FailureInThePrologueGetsTheHeaderBlockFirst) {
  // A logged-in manager user and no server table in the configuration database: looking up the
  // requested server in the prologue fails before any header block has gone out.
  seed({{kManagerRecord, {{"viverezid", Map{{"username", "viverezid"}, {"userislogged", "1"}}}}}});
  sql(tree.configDb(), "DROP TABLE server");
  RunResult r;
  TemplateDump dump = page("vqserver=unknown.example.test", &r);
  EXPECT_EQ(r.out.substr(0, kHtmlHeader.size()), kHtmlHeader);
  EXPECT_EQ(dump.var("SHOWERRORPAGE"), "1");
  EXPECT_NE(r.err.find("viverezid: "), std::string::npos) << r.err;
}

// Manager record entries become page variables under other names, such as isadmin as
// userIsVIVerezidAdmin and manager_profile as viverezid.profile, and the server lists are passed
// on unchanged, semicolons included.
TEST_F(RequestRoad, PrologueRestoresTheManagerStateIntoThePage) {
  seed({{kManagerRecord,
         {{"viverezid", Map{{"username", "alice"},
                            {"userislogged", "1"},
                            {"isadmin", "1"},
                            {"manager_profile", "ops"},
                            {"user_is_guest", "0"}}},
          {"Connected_Servers_List", Map{{"server_name", "n1;n2;"},
                                         {"server_host", "h1;h2;"},
                                         {"server_port", "22;2222;"},
                                         {"server_version", "3;2;"}}}}}});
  TemplateDump dump = page("");
  const std::map<std::string, std::optional<std::string>> expected = {
      {"viverezid_userName", "alice"}, {"userIsLogged", "1"},       {"userIsVIVerezidAdmin", "1"},
      {"viverezid.profile", "ops"},    {"user_is_guest", "0"},      {"Connected_Hosts_List", "h1;h2;"},
      {"ALL_CONNECTED_SERVERS_NAME", "n1;n2;"}, {"ALL_CONNECTED_SERVERS_VERSION", "3;2;"},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(dump.var(name), value) << name;
}

// The lists are parallel and ';'-separated: the requested host's place in server_host picks name
// and port at the same place. vqserver=h2 is second in "h1;h2;h3;", so the name is n2 and the port
// 2222; h3 is third but the port list has two entries, so its port is empty. Without a request, or
// with "0", check_loggedTo's vqserver is used. A guest's own list is searched before the connected
// servers, and a host in neither leaves everything empty instead of the configured server.
TEST_F(RequestRoad, PrologueChoosesTheWorkingServer) {
  const Map connected{{"server_name", "n1;n2;n3;"}, {"server_host", "h1;h2;h3;"}, {"server_port", "22;2222;"}};
  const Map guestList{{"server_name", "g1;g2;"}, {"server_host", "h1;gh2;"}, {"server_port", "1022;2022;"}};
  struct Case {
    const char* what;
    const char* query;
    Map manager;
    std::string name, host, port;
  } cases[] = {
      {"requested among the connected servers", "vqserver=h2",
       {{"Connected_Servers_List", connected}, {"check_loggedTo", Map{{"vqserver", "h1"}}}}, "n2", "h2", "2222"},
      {"no request: where the user worked last", "",
       {{"Connected_Servers_List", connected}, {"check_loggedTo", Map{{"vqserver", "h1"}}}}, "n1", "h1", "22"},
      {"request 0 counts as none", "vqserver=0",
       {{"Connected_Servers_List", connected}, {"check_loggedTo", Map{{"vqserver", "h2"}}}}, "n2", "h2", "2222"},
      {"a list shorter than the others reads empty", "vqserver=h3",
       {{"Connected_Servers_List", connected}}, "n3", "h3", ""},
      {"registered server of the manager user", "vqserver=localhost",
       {{"viverezid", Map{{"username", "viverezid"}, {"userislogged", "1"}}}, {"Connected_Servers_List", connected}},
       "localhost", "localhost", "22"},
      {"someone else's registered server", "vqserver=localhost",
       {{"viverezid", Map{{"username", "alice"}, {"userislogged", "1"}}}}, "cfgname", "cfg.example.test", "2200"},
      {"nothing found keeps the configured server", "vqserver=h9",
       {{"Connected_Servers_List", connected}}, "cfgname", "cfg.example.test", "2200"},
      {"guest: from the guest's own list", "vqserver=gh2",
       {{"viverezid", Map{{"username", "guest1"}, {"userislogged", "guest"}, {"user_is_guest", "1"}}},
        {ManagerRecord::guestKey("guest1"), guestList},
        {"Connected_Servers_List", connected}}, "g2", "gh2", "2022"},
      {"guest: the guest's list wins over the connected servers", "vqserver=h1",
       {{"viverezid", Map{{"username", "guest1"}, {"userislogged", "guest"}, {"user_is_guest", "1"}}},
        {ManagerRecord::guestKey("guest1"), guestList},
        {"Connected_Servers_List", connected}}, "g1", "h1", "1022"},
      {"guest: a connected host outside the guest's list is still found", "vqserver=h2",
       {{"viverezid", Map{{"username", "guest1"}, {"userislogged", "guest"}, {"user_is_guest", "1"}}},
        {ManagerRecord::guestKey("guest1"), guestList},
        {"Connected_Servers_List", connected}}, "n2", "h2", "2222"},
      {"guest: a host in neither list leaves no working server", "vqserver=h9",
       {{"viverezid", Map{{"username", "guest1"}, {"userislogged", "guest"}, {"user_is_guest", "1"}}},
        {ManagerRecord::guestKey("guest1"), guestList},
        {"Connected_Servers_List", connected}}, "", "", ""},
  };
  // The configured server, which the page keeps when nothing is found for a user who is no guest.
  tree.writeConfig("vqserver.name = \"cfgname\"\nvqserver.host = \"cfg.example.test\"\nvqserver.port = \"2200\"\n");
  for (const Case& c : cases) {
    // Cleared before each case because seed keeps the keys of a record already there.
    sql(tree.sessionDb(), "DELETE FROM sessions");
    seed({{kManagerRecord, c.manager}});
    TemplateDump dump = page(c.query);
    EXPECT_EQ(dump.var("vqserver.name"), c.name) << c.what;
    EXPECT_EQ(dump.var("WORKING_VQSERVER_NAME"), c.name) << c.what;
    EXPECT_EQ(dump.var("vqserver.host"), c.host) << c.what;
    EXPECT_EQ(dump.var("WORKING_VQSERVER_HOST"), c.host) << c.what;
    EXPECT_EQ(dump.var("vqserver.port"), c.port) << c.what;
    EXPECT_EQ(dump.var("SHOWERRORPAGE"), std::nullopt) << c.what;
  }
}

TEST_F(RequestRoad, WorkingServerRecordGivesLoginAndGreeting) {
  const Map connected{{"server_name", "n1;"}, {"server_host", "h1;"}, {"server_port", "22;"}};
  // The working server's record id is "vq_", the browser id, the host and the port; its loginHash
  // and ServerVersion feed the login variables and the version description.
  seed({{kManagerRecord, {{"Connected_Servers_List", connected}}},
        {"vq_" + kCookie + "_h1_22",
         {{"loginHash", Map{{"login", "admin"}}}, {"ServerVersion", Map{{"SERVER_VERSION", "VQ 3.5.0 (build 7)"}}}}}});
  TemplateDump dump = page("vqserver=h1");
  EXPECT_EQ(dump.var("vqserver.loggedIn"), "1");
  EXPECT_EQ(dump.var("vqserver.login"), "admin");
  EXPECT_EQ(dump.var("CURRENT_SERVER_VERSION_DESCRIPTION"), "VQ 3.5.0 (build 7)");

  // A login that was cleared by a logout counts as none.
  seed({{"vq_" + kCookie + "_h1_22", {{"loginHash", Map{{"login", ""}}}}}});
  dump = page("vqserver=h1");
  EXPECT_EQ(dump.var("vqserver.loggedIn"), "0");
  EXPECT_EQ(dump.var("vqserver.login"), std::nullopt);
  EXPECT_EQ(dump.var("CURRENT_SERVER_VERSION_DESCRIPTION"), "VQ 3.5.0 (build 7)");
}

// The record of the working server h1 is removed and the manager record kept; the page is still
// the body, with no error.
TEST_F(RequestRoad, DeleteSessionActionForgetsTheWorkingServer) {
  const std::string serverRecord = "vq_" + kCookie + "_h1_22";
  const Map connected{{"server_name", "n1;"}, {"server_host", "h1;"}, {"server_port", "22;"}};
  seed({{kManagerRecord, {{"Connected_Servers_List", connected}}},
        {serverRecord, {{"loginHash", Map{{"login", "admin"}}}}}});
  TemplateDump dump = page("action=__deleteSession&vqserver=h1&page=body");
  EXPECT_EQ(dump.page, "body");
  EXPECT_EQ(dump.var("SHOWERRORPAGE"), std::nullopt);
  EXPECT_EQ(sql(tree.sessionDb(), "SELECT id FROM sessions ORDER BY id"), kManagerRecord + "\n");
}

}  // namespace
