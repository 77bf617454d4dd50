/*
 * Renders the console's page templates through the same loader and common-variable step as the
 * program, then checks the printed HTML as text or runs its scripts under Node to see what a
 * browser would show. Each TemplateSets test points TemplatePath at either the shipped templates
 * or the test templates. It builds a page with page() or issuing(), sets the variables of the
 * case, and reads output(). TearDown clears the template cache and CONFIG, so that each test
 * starts from configureForPages again. The test templates print every variable as a dump, which
 * parseTemplateDump reads back, and the last test checks that reader itself.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>
#include <vector>
#include <regex>
#include <string>

#include "startup/ConfigStore.h"
#include "tests/support/PageScripts.h"
#include "tests/support/TemplateDump.h"
#include "web/CommonTemplateVariables.h"
#include "web/OperationMessages.h"
#include "web/Pagination.h"
#include "web/RequestRoad.h"
#include "web/TemplateLoader.h"

namespace {

// The five page names the loader is asked for; every "for each page" test runs over all of them.
const char* const kPages[] = {"main", "toolbar", "toolbarNop", "menu", "body"};

// SetUp and TearDown are paired: CONFIG and the template cache are shared process state, so each
// test's TemplatePath and loaded files would otherwise stay visible to the tests after it.
class TemplateSets : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::configureForPages(); }
  void TearDown() override {
    Web::TemplateFile::clearCache();
    CONFIG.clear();
  }
  // Must be called inside a test body, after SetUp, because configureForPages would otherwise
  // replace the TemplatePath set here.
  static void useShipped() { CONFIG.define("TemplatePath", testsupport::shippedTemplatesDir()); }

  // Loads a page and fills the common variables for a fixed logged-in user "ann" at time 0, so the
  // user name and the printed time are the same on every run.
  static Web::PageTemplate page(const char* name) {
    Web::PageTemplate tmpl = Main::HTMLTemplateLoad(std::string(name));
    Web::CommonTemplateInputs in;
    in.session.userIsLogged = "1";
    in.session.viverezidUserName = "ann";
    in.now = 0;
    Web::setCommonTemplateVariables(tmpl, in);
    return tmpl;
  }
  // The page of a response that hands the browser a new session id.
  static Web::PageTemplate issuing(const char* name, const std::string& id = kIssuedId) {
    // Setting CURRENT_SESSIONID is what makes a page print its cookie script; page() alone leaves
    // it unset, and that is the "no new id" case below.
    Web::PageTemplate tmpl = page(name);
    tmpl.set("CURRENT_SESSIONID", id);
    return tmpl;
  }
  // Letters and digits only, so it appears unchanged inside the script's string literal and in the
  // cookie the browser ends up with.
  static constexpr const char* kIssuedId = "AbCdEfGhIjKlMnOpQrStUvWxYz012345";
};

TEST_F(TemplateSets, ShippedPagesParseAndSetTheCookieOnlyFromAnId) {
  useShipped();
  for (const char* name : kPages) {
    std::string out = issuing(name).output();
    // Any "TMPL_" left in the output means a template tag was not recognised and was printed as
    // text.
    EXPECT_EQ(out.find("TMPL_"), std::string::npos) << name << ": a tag printed as text";
    // The script only writes the cookie when the id is not empty, and it URI-encodes the id; the
    // empty-id case is exercised in the browser test further down.
    EXPECT_NE(out.find("var sessionId = 'AbCdEfGhIjKlMnOpQrStUvWxYz012345';\n"
                       "    if (sessionId !== '') {\n"
                       "      document.cookie = 'CGISESSID=' + encodeURIComponent(sessionId) + '; path=/; SameSite=Strict';"),
              std::string::npos)
        << name;
    // The error panel's text must not appear unless SHOWERRORPAGE is set, which this loop never
    // does.
    EXPECT_EQ(out.find("The request could not be completed"), std::string::npos) << name;
    // A page that issues no id has no cookie script at all.
    out = page(name).output();
    EXPECT_EQ(out.find("TMPL_"), std::string::npos) << name << ": a tag printed as text";
    // Without CURRENT_SESSIONID there is not even a guarded script, so no page can set a cookie by
    // accident.
    EXPECT_EQ(out.find("document.cookie"), std::string::npos) << name;
  }
  std::string frame = page("main").output();
  // The ampersand inside an HTML attribute is written as &amp;, so the third frame's query must be
  // looked for in that form.
  for (const char* frameSource : {"src=\"?page=toolbar\"", "src=\"?page=menu\"", "src=\"?page=body&amp;action=showLoginForm\""})
    EXPECT_NE(frame.find(frameSource), std::string::npos) << frameSource;
}

TEST_F(TemplateSets, ShippedPagesShowTheErrorAndWarningPanels) {
  useShipped();
  for (const char* name : kPages) {
    Web::PageTemplate error = page(name);
    error.set("SHOWERRORPAGE", "1");
    std::string out = error.output();
    EXPECT_NE(out.find("The request could not be completed"), std::string::npos) << name;
    EXPECT_NE(out.find("details are in the console's log"), std::string::npos) << name;

    // The main page is only a frame holder, so the warning half is checked on the four inner pages
    // only.
    if (std::string(name) == "main") continue;  // the frame page has no warnings of its own
    Web::PageTemplate warning = page(name);
    warning.set("SHOWWARNINGPAGE", "1");
    warning.set("ERRORMESSAGE", "Profiles are not available on <this> server.");
    out = warning.output();
    // The angle brackets of the message come out as entities, which shows the warning text is
    // HTML-escaped and not inserted raw.
    EXPECT_NE(out.find("<p>Profiles are not available on &lt;this&gt; server.</p>"), std::string::npos) << name;
  }
  // The frame page shows the panel in place of its frames.
  Web::PageTemplate error = page("main");
  error.set("SHOWERRORPAGE", "1");
  // With the error panel set, the frame page prints no iframe at all, so no inner page loads
  // behind the error.
  EXPECT_EQ(error.output().find("<iframe"), std::string::npos);
}

// Every value fed in here tries to leave its context: a script string, an HTML element, or an
// attribute of a pagination link.
TEST_F(TemplateSets, ShippedPagesKeepHostileValuesInert) {
  useShipped();
  Web::PageTemplate tmpl = issuing("body", "x';alert(1);'</script>");
  tmpl.set("OPERATIONMESSAGE", Actions::parseForOperationMessage("add.users.ok-- separator --a'b\\</script><script>alert(2)"));
  tmpl.set("SERVEROPERATIONMESSAGE", Actions::get_server_operation_message("VQ> 500 <img src=x onerror=alert(3)>"));
  tmpl.set("paginationLinks", Actions::htmlCreatePaginationLinks(30, 10, 1, "userList\"><script>", ""));
  std::string out = tmpl.output();
  // In the script literal the quote becomes \x27 and the angle brackets become \x3c and \x3e, so
  // the id can neither close the string nor end the script element.
  EXPECT_NE(out.find("var sessionId = 'x\\x27;alert(1);\\x27\\x3c/script\\x3e';"), std::string::npos);
  // The raw string avoids a second layer of C++ escaping; what is checked is that the backslash,
  // the quote and the script tags of the message all arrive escaped inside the vzShowMessage
  // argument.
  EXPECT_NE(out.find("vzShowMessage('vz-operation-message', "
                     R"('add.users.ok-- separator --a\\\x27b\\\\\\x3c/script\\x3e\\x3cscript\\x3ealert(2)');)"),
            std::string::npos);
  // The "VQ> 500" status prefix is not shown, and the rest of the server's reply is HTML-escaped,
  // so the image tag is inert text.
  EXPECT_NE(out.find("<div class=\"server-reply\"> &lt;img src=x onerror=alert(3)&gt;.<br></div>"), std::string::npos);
  EXPECT_EQ(out.find("<script>alert"), std::string::npos);
  // The link name tries to close an attribute and open a script element; its absence shows the
  // name is escaped wherever the pagination links print it.
  EXPECT_EQ(out.find("\"><script>"), std::string::npos);
}

// What a browser shows of a printed page: the operation message element and
// the cookie.
nlohmann::json runPageScripts(const std::string& page) {
  // The expression reads the message element's text and hidden flag, with null and true standing
  // for a missing element, plus the cookie; runPageScripts returns that object as JSON.
  return testsupport::runPageScripts(
      page, "{ message: elements['vz-operation-message'] ? elements['vz-operation-message'].textContent : null, "
            "hidden: elements['vz-operation-message'] ? elements['vz-operation-message'].hidden : true, "
            "cookie: document.cookie }");
}

TEST_F(TemplateSets, BrowserShowsMessagesAsTextAndSetsTheCookie) {
  // Without Node the test fails rather than skips, so a missing tool cannot pass silently.
  ASSERT_TRUE(testsupport::hasNode()) << testsupport::kNodeMissing;
  useShipped();
  // Quotes, backslashes, script tags, line breaks and the U+2028 separator are all characters that
  // could break a JavaScript string if they were not escaped; a key with no text is shown as it
  // stands.
  const std::string texts[] = {
      "a.key.without.text-- separator --ann",
      "O'Brien said \"hi\" & left",
      "back\\slash \\' and \\\\' end\\",
      "</script><script>alert(1)</script>",
      "line\nbreak\r\nand \xE2\x80\xA8 separator",
      "x\\x3c stays",
  };
  for (const std::string& text : texts) {
    Web::PageTemplate tmpl = issuing("body");
    tmpl.set("OPERATIONMESSAGE", Actions::parseForOperationMessage(text));
    nlohmann::json shown = runPageScripts(tmpl.output());
    std::string expected = text;
    // Only the newline is turned into a space in the expectation; the carriage return and the
    // U+2028 character are expected exactly as given.
    for (char& c : expected)
      if (c == '\n') c = ' ';
    EXPECT_EQ(shown.value("message", std::string("(none)")), expected) << text;
    EXPECT_EQ(shown.value("hidden", true), false) << text;
    // The cookie is compared in full, attributes included, as the test browser reports it.
    EXPECT_EQ(shown.value("cookie", std::string()), "CGISESSID=AbCdEfGhIjKlMnOpQrStUvWxYz012345; path=/; SameSite=Strict");
  }

  // No new session id, or an empty one: no cookie. No message: nothing shown.
  for (Web::PageTemplate tmpl : {page("toolbar"), issuing("toolbar", "")}) {
    // Both templates print no message and either no id or an empty id, so the expected cookie is
    // empty and the message element stays hidden.
    nlohmann::json shown = runPageScripts(tmpl.output());
    EXPECT_EQ(shown.value("cookie", std::string("(none)")), "");
    EXPECT_EQ(shown.value("hidden", false), true);
  }
}

TEST_F(TemplateSets, TestPagesPrintEveryVariable) {
  // The test templates dump their variables instead of HTML, so parseTemplateDump can compare each
  // value one by one.
  CONFIG.define("TemplatePath", testsupport::testTemplatesDir());
  for (const char* name : kPages) {
    Web::PageTemplate tmpl = page(name);
    tmpl.set("OPERATIONMESSAGE", "two\nlines & 100% \"quoted\"");
    // A null first argument and 35 rows: the links are expected to match htmlCreatePaginationLinks
    // for 35 rows, 10 per page, page 1.
    Actions::createPaginationLinks(tmpl, nullptr, 35, "userList", "");
    testsupport::TemplateDump dump = testsupport::parseTemplateDump(tmpl.output());
    // The dump names the page by its template file, and toolbarNop loads the file toolbar.nop.
    EXPECT_EQ(dump.page, std::string(name) == "toolbarNop" ? "toolbar.nop" : name);
    // page() never sets CURRENT_SESSIONID and the inputs do not mark a guest, so both are expected
    // to be unset.
    EXPECT_EQ(dump.var("CURRENT_SESSIONID"), std::nullopt) << name;
    EXPECT_EQ(dump.var("WORKING_VIVEREZID_HOST"), "console - console.example.test:8080") << name;
    // in.now is 0, so time.now prints the first second of 1970 in this fixed ctime-like form.
    EXPECT_EQ(dump.var("time.now"), "Thu Jan  1 00:00:00 1970") << name;
    EXPECT_EQ(dump.var("viverezid_userName"), "ann") << name;
    EXPECT_EQ(dump.var("user_is_guest"), std::nullopt) << name;
    EXPECT_EQ(dump.var("SHOWERRORPAGE"), std::nullopt) << name;
    EXPECT_EQ(dump.var("OPERATIONMESSAGE"), "two\nlines & 100% \"quoted\"") << name;
    // 35 rows at 10 per page need pages 1 to 4, so the last page number is 4.
    EXPECT_EQ(dump.var("LastPageNumber"), "4") << name;
    EXPECT_EQ(dump.var("paginationLinks"), Actions::htmlCreatePaginationLinks(35, 10, 1, "userList", "")) << name;
    // Only the body and toolbar templates are expected to get the shared images URI.
    bool images = std::string(name) == "body" || std::string(name) == "toolbar";
    EXPECT_EQ(dump.var("images_uri_shared").has_value(), images) << name;
  }
}

// Turns each map of field names into one template row, in the order of the vector, for setLoop.
Web::TemplateLoop rowsOf(const std::vector<std::map<std::string, std::string>>& rows) {
  Web::TemplateLoop loop;
  for (const auto& fields : rows) {
    Web::TemplateValues row;
    for (const auto& [name, value] : fields) row.set(name, value);
    loop.push_back(std::move(row));
  }
  return loop;
}

// Each case sets only the flags of one panel; shown texts must appear and hidden texts must not,
// so that one panel's flag cannot open another panel.
TEST_F(TemplateSets, ShippedBodyShowsEachManagerPanelWithItsFields) {
  useShipped();
  struct Case {
    const char* what;
    std::map<std::string, std::string> vars;
    std::map<std::string, std::vector<std::map<std::string, std::string>>> loops;
    std::vector<std::string> shown;
    std::vector<std::string> hidden;
  } cases[] = {
      {"nothing set", {}, {}, {}, {"name=\"viverezid_login\"", "<table class=\"list\">", "name=\"ipacclist\""}},
      {"login form", {{"SHOWLOGINFORM", "1"}}, {},
       {"action=userLogin", "name=\"viverezid_login\"", "name=\"viverezid_pass\"",
        "name=\"viverezid_login_as_guest\" value=\"1\""}, {}},
      {"manager login form after a refusal", {{"SHOWLOGINFORM", "0"}, {"SHOWMANAGERLOGINFORM", "1"},
                                              {"OPERATIONMESSAGE_MANAGER", "login.viverezid.failed"}}, {},
       {"name=\"viverezid_login\"", "vzShowMessage('vz-manager-message', 'login.viverezid.failed')"}, {}},
      {"manager page", {{"SHOWLOGGEDIN", "1"}}, {},
       {"Logged in as <strong>ann</strong>", "action=confManagerServers", "action=confManagerOptions"},
       {"name=\"viverezid_login\""}},
      {"about", {{"ABOUTVIVEREZID", "1"}}, {}, {"About VQ Server Manager"}, {}},
      {"own account", {{"SHOWMYACCOUNT", "1"}}, {},
       {"action=confManagerAccount", "name=\"op\" value=\"change\"", "name=\"viverezid_name\" value=\"ann\"",
        "name=\"vqman_usr_pass1\"", "name=\"vqman_usr_pass2\""}, {}},
      {"users as an administrator",
       {{"SHOWCONFIGURATIONVIVEREZIDUSERSFORM", "1"}, {"userIsVIVerezidAdmin", "1"}, {"Change_Password_tab", "1"},
        {"vqman_usr_name", "b&b"}, {"linkOrder2", "?page=body&action=confManagerUsers&pageNumber=1&order2=1"},
        {"buttonOrder2", "b_orderOff"}},
       {{"VIVEREZIDUSERSLIST", {{{"name", "o'neil"}, {"type", "Manager"}, {"row_even", "0"}, {"addOrderParam", "&order1=2"},
                                 {"is_self", "0"}},
                                {{"name", "ann"}, {"type", "Administrator"}, {"row_even", "1"}, {"is_self", "1"}}}}},
       {"<td>o&#39;neil</td>", "op=ViewModify&amp;vqman_usr_name=o%27neil&amp;order1=2", "op=Del&amp;vqman_usr_name=o%27neil",
        "op=ViewModify&amp;vqman_usr_name=ann", "op=Add",
        "href=\"?page=body&amp;action=confManagerUsers&amp;pageNumber=1&amp;order2=1\"",
        "name=\"vqman_usr_name\" value=\"b&amp;b\"", "name=\"op\" value=\"Modify\""},
       {"op=Del&amp;vqman_usr_name=ann"}},
      {"users as a manager",
       {{"SHOWCONFIGURATIONVIVEREZIDUSERSFORM", "1"}, {"userIsVIVerezidAdmin", "0"}},
       {{"VIVEREZIDUSERSLIST", {{{"name", "bob"}, {"type", "Manager"}, {"is_self", "0"}},
                                {{"name", "ann"}, {"type", "Manager"}, {"is_self", "1"}}}}},
       {"<td>bob</td>", "op=ViewModify&amp;vqman_usr_name=ann"},
       {"vqman_usr_name=bob", "op=Del", "op=Add"}},
      {"users as a manager who may add managers",
       {{"SHOWCONFIGURATIONVIVEREZIDUSERSFORM", "1"}, {"userIsVIVerezidAdmin", "0"}, {"allowManagerCreateUser", "1"}},
       {{"VIVEREZIDUSERSLIST", {{{"name", "bob"}, {"type", "Manager"}, {"is_self", "0"}}}}},
       {"op=Add"}, {"vqman_usr_name=bob", "op=Del"}},
      {"add user", {{"SHOWMANAGERADDUSERFORM", "1"}, {"userIsVIVerezidAdmin", "1"}}, {},
       {"name=\"vqman_new_usr_name\"", "name=\"vqman_new_usr_pass1\"", "name=\"vqman_new_usr_pass2\"",
        "name=\"vqman_new_usr_isadmin\" value=\"1\"", "name=\"op\" value=\"Add\""}, {}},
      {"add user as a manager", {{"SHOWMANAGERADDUSERFORM", "1"}, {"userIsVIVerezidAdmin", "0"}}, {},
       {"name=\"vqman_new_usr_name\""}, {"vqman_new_usr_isadmin"}},
      {"delete user", {{"SHOWMANAGERDELETEUSERFORM", "1"}, {"vqman_usr_name", "bob"}}, {},
       {"name=\"op\" value=\"Delete\"", "name=\"vqman_usr_name\" value=\"bob\""}, {}},
      {"options as administrator", {{"SHOWCONFIGURATIONVIVEREZIDOPTIONSFORM", "1"}, {"userIsVIVerezidAdmin", "1"},
                                    {"ROWS", "5"}, {"ALLOW_FROM", "10.0.0.1;\n"}, {"ALLOW_FROM_VIEW", "10.0.0.1;"},
                                    {"CHECK_ALLOW_CREATE_USER", "checked"}, {"SERVEROPERATIONMESSAGEPANEL", "<b>ok</b>"}}, {},
       {"name=\"update\" value=\"yes\"", "<textarea name=\"ipacclist\" rows=\"5\" cols=\"40\">10.0.0.1;\n</textarea>",
        "name=\"update\" value=\"letManager\"", "name=\"allowManagerCreateUser\" value=\"1\" checked>",
        "name=\"allowManagerModifyServerConfigurations\" value=\"1\" > Managers may change the entries of their lists</label>",
        "action=Set_Restrictions_Connection",
        "name=\"allowManagerConfig\" value=\"Allow_Only_Listed_VQservers\"", "&lt;b&gt;ok&lt;/b&gt;"}, {"<b>ok</b>"}},
      {"options allowing all addresses", {{"SHOWCONFIGURATIONVIVEREZIDOPTIONSFORM", "1"}, {"ALLOW_FROM_ALL", "1"},
                                          {"ALLOW_FROM", "\n"}, {"ALLOW_FROM_VIEW", ""}}, {},
       {"<p>All addresses</p>"}, {"No addresses are listed"}},
      {"options as a manager", {{"SHOWCONFIGURATIONVIVEREZIDOPTIONSFORM", "1"}, {"userIsVIVerezidAdmin", "0"}}, {},
       {"Only an administrator changes the options.", "<li>Managers may not change the entries of their lists.</li>"},
       {"name=\"ipacclist\"", "action=Set_Restrictions_Connection"}},
      {"options as a manager who may change entries",
       {{"SHOWCONFIGURATIONVIVEREZIDOPTIONSFORM", "1"}, {"userIsVIVerezidAdmin", "0"}, {"CHECK_ALLOW_MODIFY_CONFIG", "checked"}},
       {}, {"<li>Managers may change the entries of their lists.</li>"}, {}},
      {"registry", {{"SHOWCONFIGURATIONVIVEREZIDSERVERSFORM", "1"}, {"NO_VQ_SERVER_LIST", "0"}, {"VQ_SERVER_SELECTED", "1"},
                    {"allowToModifyServerConfigurations", "1"}},
       {{"VQSERVERSLIST", {{{"name", "a\"b"}, {"hostname", "h.example"}, {"portnumber", "22"}, {"row_even", "1"}, {"addOrderParam", ""}}}},
        {"VQSERVER", {{{"name", "alpha"}, {"hostname", "h.example"}, {"portnumber", "22"}}}}},
       {"vqserver=a%22b&amp;vqserver_host=h.example\">a&quot;b</a>", "action=confManagerServers.change",
        "name=\"vqserver\" value=\"alpha\"", "name=\"vqserver_host\" value=\"h.example\"", "name=\"name\" value=\"alpha\"",
        "name=\"hostname\" value=\"h.example\"", "name=\"portnumber\" value=\"22\"",
        "href=\"?page=body&amp;action=showServer&amp;vqserver=h.example\">Log in</a>",
        // Deleting asks first.
        "<summary class=\"button danger\">Delete from the list</summary>", "action=confManagerServers.del",
        "<p>Delete <strong>alpha</strong> from your list of servers?</p>"}, {}},
      {"add server", {{"SHOWADDSERVERFORM", "1"}}, {},
       {"action=confManagerServers.add", "name=\"wrongHostName\"", "onsubmit=\"vzCheckHost(this)\""}, {}},
  };
  // A new page per case, so no variable or loop from an earlier case leaks into the next one.
  for (const Case& c : cases) {
    Web::PageTemplate tmpl = page("body");
    for (const auto& [name, value] : c.vars) tmpl.set(name, value);
    for (const auto& [name, rows] : c.loops) tmpl.setLoop(name, rowsOf(rows));
    const std::string out = tmpl.output();
    // Checked for every case, so a tag broken on only one panel's branch is still caught.
    EXPECT_EQ(out.find("TMPL_"), std::string::npos) << c.what;
    for (const std::string& text : c.shown) EXPECT_NE(out.find(text), std::string::npos) << c.what << ": " << text;
    for (const std::string& text : c.hidden) EXPECT_EQ(out.find(text), std::string::npos) << c.what << ": " << text;
  }
}

// The texts of the message keys: every key's entry ("'key': '") in the
// shipped templates, counted per key.
std::map<std::string, int> messageTextCounts() {
  // Keyed by the message key, counted over every file in the shipped template directory.
  std::map<std::string, int> counts;
  // A key starts with a lowercase letter and then has letters, dots and hyphens, and it is
  // followed by a colon and an opening quote; for example 'add.servers.ok': ' counts once for
  // add.servers.ok.
  const std::regex entry(R"('([a-z][a-zA-Z.\-]*)': ')");
  for (const std::string& name : testsupport::directoryEntries(testsupport::shippedTemplatesDir())) {
    std::ifstream file(testsupport::shippedTemplatesDir() + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    const std::string all = text.str();
    // Capture group 1 is the key without its quotes.
    for (auto it = std::sregex_iterator(all.begin(), all.end(), entry); it != std::sregex_iterator(); ++it)
      ++counts[(*it)[1]];
  }
  return counts;
}

TEST_F(TemplateSets, EveryMessageKeyHasOneText) {
  const std::map<std::string, int> counts = messageTextCounts();
  // Over 50 keys guards against a regex or directory that finds nothing, which would let the loop
  // below pass with no checks at all.
  EXPECT_GT(counts.size(), 50u);  // the entries were found
  // A key with two entries would give two texts for one message, so each key must be counted
  // exactly once.
  for (const auto& [key, count] : counts) EXPECT_EQ(count, 1) << key;
}

// Lists the keys the manager pages can send; each one must have a text entry somewhere in the
// shipped templates.
TEST_F(TemplateSets, EveryMessageKeyOfTheManagerPagesHasAText) {
  const std::map<std::string, int> counts = messageTextCounts();
  for (const char* key :
       {"login.viverezid.ok", "login.viverezid.ok.admin", "login.viverezid.failed", "login.viverezid.ended",
        "login.vqserver.failed.empty.fields",
        "not.logout.before.login.manager", "not.logout.before.login.server", "modify.configuration.ok",
        "modify.configuration.restriction", "modify.configuration.wrong.value", "modify.configuration.none",
        "modify.account.viverezid.password.ok", "modify.account.viverezid.password.error",
        "modify.administrators.restriction", "modify.administrators.password.mismatch",
        "modify.administrators.password.characters", "modify.administrators.password.ok",
        "modify.administrators.password.error", "delete.administrators.restriction", "delete.administrators.ok",
        "delete.administrators.error", "delete.administrators.yourself", "add.administrators.restriction",
        "add.administrators.password.mismatch", "add.administrators.password.characters",
        "add.administrators.username.empty", "add.manager.user.already.exist", "add.administrators.ok",
        "add.administrators.error", "modify.restrictions.ok", "modify.restrictions.ok.reload",
        "modify.restrictions.ok.unknown", "modify.restrictions.none", "no.operation.servers.loggedin",
        "modify.servers.ok", "modify.servers.none", "modify.servers.already.exist", "modify.servers.restriction",
        "add.servers.empty.field", "add.servers.wrong.field.hostname", "add.servers.already.exist", "add.servers.ok",
        "add.servers.none", "delete.servers.ok", "delete.servers.none", "delete.servers.no.selection",
        "server.already.connected", "another.server.already.connected", "add.servers.too.long",
        "add.servers.reserved.host"})
    EXPECT_TRUE(counts.count(key)) << key;
}

TEST_F(TemplateSets, BrowserShowsManagerMessagesInEnglish) {
  ASSERT_TRUE(testsupport::hasNode()) << testsupport::kNodeMissing;
  useShipped();
  // The "-- separator --" part fills in a name, "-- addMessage --" adds a second one, a "<br>"
  // becomes a line break in the shown text, and a plain sentence is shown as it is.
  const std::pair<std::string, std::string> cases[] = {
      {"add.servers.ok-- separator --alpha", "Server alpha was added."},
      {"another.server.already.connected-- separator --h1-- addMessage --h2",
       "You are connected to h1: log out of it before connecting to h2."},
      {"300.1.1.1 is not a valid host<br>-x is not a valid host", "300.1.1.1 is not a valid host\n-x is not a valid host"},
      {"Passwords do not match.", "Passwords do not match."},
      {"modify.servers.restriction", "You may not change the entries of your list."},
  };
  for (const auto& [value, shown] : cases) {
    Web::PageTemplate tmpl = page("body");
    tmpl.set("OPERATIONMESSAGE", Actions::parseForOperationMessage(value));
    // "(none)" stands in when the message element is missing, so a missing element fails with a
    // readable value.
    EXPECT_EQ(runPageScripts(tmpl.output()).value("message", std::string("(none)")), shown) << value;
  }
}

// The error page shows its message in English on every page: a message
// key has its text, a sentence is shown as it is.
TEST_F(TemplateSets, BrowserShowsErrorMessagesInEnglish) {
  ASSERT_TRUE(testsupport::hasNode()) << testsupport::kNodeMissing;
  useShipped();
  const std::pair<std::string, std::string> cases[] = {
      {Main::kSessionNotStored,
       "The console could not store your session: what this page changed in your login and your server "
       "connections was not kept. Details are in the console's log."},
      {Main::kSessionNotRead,
       "The console could not read your session, so this page could not be shown. Details are in the console's log."},
      {Main::kBodyIncomplete, "The form did not arrive completely, so nothing was done. Please send it again."},
      {"The connection to the server is in use by another request. Please try again in a moment.",
       "The connection to the server is in use by another request. Please try again in a moment."},
  };
  for (const char* name : kPages) {
    for (const auto& [value, shown] : cases) {
      Web::PageTemplate tmpl = page(name);
      tmpl.set("SHOWERRORPAGE", "1");
      tmpl.set("ERRORMESSAGE", value);
      // The expression yields the error element's text, or null when the page has no such element.
      nlohmann::json seen = testsupport::runPageScripts(
          tmpl.output(), "elements['vz-error-message'] ? elements['vz-error-message'].textContent : null");
      // A null result, for example a page without the element, shows up as "(none)" in the failure
      // message.
      EXPECT_EQ(seen.is_string() ? seen.get<std::string>() : "(none)", shown) << name << ": " << value;
    }
  }
}

// Checks the reader used by TestPagesPrintEveryVariable: variables, nested LOOP and ROW blocks,
// percent escapes and the markers for unset values.
TEST(TemplateDump, ReadsVariablesAndNestedLoops) {
  testsupport::TemplateDump dump = testsupport::parseTemplateDump(
      "PAGE=body\n"
      "A=x%20y%0A\n"
      "B=(unset)\n"
      "LOOP servers {\n"
      "ROW {\n"
      "name=s1\n"
      "LOOP sessions {\n"
      "ROW {\n"
      "id=7\n"
      "}\n"
      "}\n"
      "}\n"
      "ROW {\n"
      "name=s2\n"
      "}\n"
      "}\n"
      "C=100%\n");
  EXPECT_EQ(dump.page, "body");
  // Percent escapes are decoded, so %20 becomes a space and %0A becomes a newline.
  EXPECT_EQ(dump.var("A"), "x y\n");
  // The literal value "(unset)" is read as no value at all, not as text.
  EXPECT_EQ(dump.var("B"), std::nullopt);
  // A percent sign not followed by two hex digits stays as it is.
  EXPECT_EQ(dump.var("C"), "100%");
  ASSERT_EQ(dump.loops["servers"].size(), 2u);
  EXPECT_EQ(dump.loops["servers"][0].var("name"), "s1");
  ASSERT_EQ(dump.loops["servers"][0].loops["sessions"].size(), 1u);
  EXPECT_EQ(dump.loops["servers"][0].loops["sessions"][0].var("id"), "7");
  EXPECT_EQ(dump.loops["servers"][1].var("name"), "s2");
  // Text that is not a dump, such as HTML, is rejected with a runtime_error instead of being read
  // as an empty page.
  EXPECT_THROW(testsupport::parseTemplateDump("<html>\n"), std::runtime_error);
  // A loop or row left open at the end of the input is also rejected.
  EXPECT_THROW(testsupport::parseTemplateDump("LOOP l {\nROW {\na=1\n"), std::runtime_error);
}

}  // namespace
