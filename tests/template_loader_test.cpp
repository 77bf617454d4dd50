/*
 * Tests how a request picks its template and sets the variables its pages share.
 * Main::HTMLTemplateLoad maps a page parameter to the file and image addresses named in the
 * configuration. Web::setCommonTemplateVariables fills session, host, version, time and
 * connection-policy variables from a CommonTemplateInputs. The RequestTemplates fixture rebuilds
 * the configuration from the defaults, points TemplatePath at a TestTree folder and sends log text
 * into logged, so tests can assert on entries. Its teardown restores the sink and empties the
 * parse cache and the configuration. The header blocks and the host display text are checked on
 * their own.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "startup/ConfigStore.h"
#include "startup/Exception/Exceptions.h"
#include "startup/VIVerezidLog.h"
#include "tests/support/CgiRunner.h"
#include "web/CommonTemplateVariables.h"
#include "web/ConnectionPolicy.h"
#include "web/ResponseHeaders.h"
#include "web/ResponseOutput.h"
#include "web/TemplateLoader.h"
#include "web/WorkingHost.h"

namespace {

// Every log text since the last clear, in order. The sink ignores its first argument.
std::vector<std::string> logged;
void captureLog(const std::string&, const std::string& text) { logged.push_back(text); }

bool wasLogged(const std::string& text) {
  for (const auto& line : logged)
    if (line == text) return true;
  return false;
}

// Shows a template variable for assertions. It gives the text when the variable has a value, "(no
// value)" when it is set without one, and "(unset)" when it is absent.
std::string value(const Web::PageTemplate& tmpl, const char* name) {
  const std::string* text = tmpl.get(name);
  if (text) return *text;
  return tmpl.has(name) ? "(no value)" : "(unset)";
}

class RequestTemplates : public ::testing::Test {
 protected:
  // Log level DEBUG lets the tests see debug entries, and TemplatePath sends every lookup to this
  // test's own folder.
  void SetUp() override {
    CONFIG.clear();
    Main::fillDefaults();
    CONFIG.define("SessionLogLevel", "DEBUG");
    CONFIG.define("TemplatePath", dir());
    logged.clear();
    VIVerezidLog::setSink(captureLog);
  }
  void TearDown() override {
    VIVerezidLog::setSink(nullptr);
    // The parse cache is per process, and each test writes files such as main.tmpl with different
    // text, so a cached copy would leak into the next test.
    Web::TemplateFile::clearCache();
    CONFIG.clear();
  }
  std::string dir() const { return tree.path("share/htdocs/viverezid/templates"); }
  void write(const std::string& name, const std::string& text) const {
    tree.writeFile("share/htdocs/viverezid/templates/" + name, text);
  }
  testsupport::TestTree tree;
};

// printHeader is called twice before send, and the stream then holds both blocks in that order,
// each ending with an empty line.
TEST(ResponseHeaders, BlocksAreTheseBytes) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  ASSERT_NE(out, nullptr);
  Web::Response::printHeader(Web::kHtmlHeaderBlock);
  Web::Response::printHeader(Web::kDownloadHeaderBlock);
  Web::Response::send(out);
  std::fclose(out);
  std::string written(buffer, size);
  std::free(buffer);
  EXPECT_EQ(written,
            "Content-Type: text/html\nCache-Control: no-cache, no-store\nPragma: no-cache\n\n"
            "Content-Type: application/vqs\nContent-Disposition: attachment; filename=console.vqs\n"
            "Expires: 0\nPragma: private\n\n");
}

TEST_F(RequestTemplates, PagesChooseTheirFileAndImageVariables) {
  // Each file prints its own name and "|shared" when images_uri_shared is true. The output thus
  // tells which file was chosen and whether that image variable was set.
  for (const char* file : {"main.tmpl", "toolbar.tmpl", "toolbar.nop.tmpl", "menu.tmpl", "body.tmpl"})
    write(file, std::string(file) + "<TMPL_IF images_uri_shared>|shared</TMPL_IF>");
  // Every image variable any page sets. A page must leave all those not listed in its case unset.
  const std::vector<std::string> allImages = {"images_uri_toolbar", "images_uri_shared",   "images_uri_tree",
                                              "images_uri_menu",    "images_uri_buttons",  "images_uri_users",
                                              "images_uri_sessions", "images_uri_config",  "images_uri_stats"};
  struct {
    std::optional<std::string> page;
    const char* output;
    std::vector<std::pair<std::string, std::string>> images;
  } cases[] = {
      {std::nullopt, "main.tmpl", {}},
      {"default", "main.tmpl", {}},
      {"main", "main.tmpl", {}},
      {"toolbar", "toolbar.tmpl|shared",
       {{"images_uri_toolbar", "/viverezid/images/toolbar"}, {"images_uri_shared", "/viverezid/images/shared"}}},
      {"toolbarNop", "toolbar.nop.tmpl", {}},
      {"menu", "menu.tmpl", {{"images_uri_tree", "/viverezid/images/tree"}, {"images_uri_menu", "/viverezid/images/menu"}}},
      {"body", "body.tmpl|shared",
       {{"images_uri_shared", "/viverezid/images/shared"},
        {"images_uri_buttons", "/viverezid/images/buttons"},
        {"images_uri_users", "/viverezid/images/shared"},
        {"images_uri_sessions", "/viverezid/images/shared"},
        {"images_uri_config", "/viverezid/images/shared"},
        {"images_uri_stats", "/viverezid/images/stats"}}},
  };
  // An absent page, "default" and "main" all choose main.tmpl and set no image variables.
  for (const auto& c : cases) {
    std::string what = c.page.value_or("(absent)");
    Web::PageTemplate tmpl = Main::HTMLTemplateLoad(c.page);
    EXPECT_EQ(tmpl.output(), c.output) << what;
    for (const std::string& image : allImages) {
      std::string expected = "(unset)";
      for (const auto& [name, uri] : c.images)
        if (name == image) expected = uri;
      EXPECT_EQ(value(tmpl, image.c_str()), expected) << what << " " << image;
    }
  }

  // The template keys and the image addresses come from the configuration.
  write("other.tmpl", "other <TMPL_VAR images_uri_toolbar>");
  // Both the file name and the image address are read from the configuration on each load, so
  // defining these keys redirects the toolbar page.
  CONFIG.define("HTML::Template.toolbar.filename", "other.tmpl");
  CONFIG.define("images.URI.toolbar", "/img/t");
  EXPECT_EQ(Main::HTMLTemplateLoad("toolbar").output(), "other /img/t");
}

// Page names are matched with case: "Body" is unknown although "body" is a page. Only unknown
// names are logged as errors by the loader. Missing files, pages with no configured file and parse
// failures only throw.
TEST_F(RequestTemplates, LoadFailures) {
  write("body.tmpl", "<TMPL_IF a>never closed");
  struct {
    std::optional<std::string> page;
    std::string failure;
    bool loggedAsUnknown;
  } cases[] = {
      {"Body", "unknown http page parameter: Body", true},
      {"nosuch", "unknown http page parameter: nosuch", true},
      {"", "unknown http page parameter: ", true},
      {"main", "cannot open template file '" + dir() + "/main.tmpl': No such file or directory", false},
      {"menudata.js", "cannot open template file: no file is configured for page 'menudata.js'", false},
      {"body", "template '" + dir() + "/body.tmpl' line 1: <TMPL_IF NAME=a> of line 1 is not closed", false},
  };
  for (const auto& c : cases) {
    std::string what = c.page.value_or("(absent)");
    logged.clear();
    try {
      Main::HTMLTemplateLoad(c.page);
      ADD_FAILURE() << "loaded " << what;
    } catch (const Exception::Error& failure) {
      EXPECT_EQ(failure.text().substr(0, c.failure.size()), c.failure) << what;
    }
    // The expected log entry is the failure text with "ERROR: " before it and ". main" after it.
    EXPECT_EQ(wasLogged("ERROR: " + c.failure + ". main"), c.loggedAsUnknown) << what;
  }
}

TEST_F(RequestTemplates, CommonVariables) {
  // ctime formatting of in.now depends on the time zone, so the test fixes it to UTC.
  setenv("TZ", "UTC", 1);
  tzset();
  write("main.tmpl", "");
  CONFIG.define("CGI::SessionId", "abcdefghijklmnopqrstuvwxyz012345");
  CONFIG.define("HOSTNAME", "console.example.test:8080");
  CONFIG.define("viverezid.name", "console");
  CONFIG.define("viverezid.host", "console.example.test");
  CONFIG.define("viverezid.port", "8080");
  CONFIG.define("vqserver.name", "alpha");
  CONFIG.define("vqserver.host", "alpha.example.test");
  CONFIG.define("vqserver.port", "22");

  Web::CommonTemplateInputs in;
  in.serverVersionDescription = "HELLO 3.5.0 server";
  in.session.connectedHostsList = "alpha.example.test;";
  in.session.allConnectedServersName = "0";
  // An empty version list shows as "0" in ALL_CONNECTED_SERVERS_VERSION.
  in.session.allConnectedServersVersion = "";
  in.session.userIsLogged = "1";
  in.session.viverezidUserName = "ann";
  in.session.userIsVIVerezidAdmin = "0";
  in.session.userProfile = "admin";
  in.session.vqserverLogin = "vqadmin";
  in.workingServerLoggedIn = [] { return true; };
  // 86400 × 31 is the 31 days of January, and 3723 seconds is 1 h 2 min 3 s, so time.epoch is
  // 2682123.
  in.now = 86400 * 31 + 3723;  // Sun Feb  1 01:02:03 1970

  Web::PageTemplate tmpl = Main::HTMLTemplateLoad(std::nullopt);
  Web::setCommonTemplateVariables(tmpl, in);
  // With no restrictionConnectionKey given, ALLOW_ONLY_LISTED_SERVER is set without a value and
  // ALLOW_ALL_SERVER holds its text. WORKING_VIVEREZID_HOST keeps port 8080 because it is not 80.
  const std::pair<const char*, const char*> expected[] = {
      {"CURRENT_SESSIONID", "(unset)"},  // only a page that issues a new id has it
      {"CURRENT_SERVER_VERSION_DESCRIPTION", "HELLO 3.5.0 server"},
      {"Connected_Hosts_List", "alpha.example.test;"},
      {"ALL_CONNECTED_SERVERS_NAME", "0"},
      {"ALL_CONNECTED_SERVERS_VERSION", "0"},
      {"HOSTNAME", "console.example.test:8080"},
      {"WORKING_VIVEREZID_NAME", "console"},
      {"WORKING_VQSERVER_NAME", "alpha"},
      {"ALLOW_ONLY_LISTED_SERVER", "(no value)"},
      {"ALLOW_ALL_SERVER", "Allow_All_VQservers"},
      {"CURRENT_VIVEREZID_VERSION", "3.5.0"},
      {"CURRENT_VIVEREZID_RELEASE", "4"},
      {"WORKING_VIVEREZID_HOST", "console - console.example.test:8080"},
      {"WORKING_VQSERVER_HOST", "alpha.example.test"},
      {"WORKING_VIVEREZID", "console.example.test"},
      {"vqserver.name", "alpha"},
      {"vqserver.host", "alpha.example.test"},
      {"vqserver.port", "22"},
      {"time.epoch", "2682123"},
      {"time.now", "Sun Feb  1 01:02:03 1970"},
      {"userIsLogged", "1"},
      {"viverezid_userName", "ann"},
      {"userIsVIVerezidAdmin", "0"},
      {"user_is_guest", "(no value)"},
      {"viverezid.profile", "admin"},
      {"vqserver.login", "vqadmin"},
      {"vqserver.loggedIn", "1"},
  };
  for (const auto& [name, text] : expected) EXPECT_EQ(value(tmpl, name), text) << name;
  EXPECT_TRUE(wasLogged("DEBUG: Parameter VQ SERVER VERSION: HELLO 3.5.0 server sent to template. main"));
  EXPECT_TRUE(wasLogged("INFO: Working Server: alpha - alpha.example.test:22. main"));
}

// The connection policy is asked for only when the page looks at its
// variables, once: a page that does not spares the configuration database
// the reading of its schema. A value a handler set stays.
TEST_F(RequestTemplates, OnlyAPageShowingTheConnectionPolicyAsksForIt) {
  // asked counts calls to restrictionConnectionKey. It is 1 even when the policy is included
  // twice, and 0 when the page never reaches it.
  struct {
    const char* what;
    std::string file;
    const char* setByHandler;  // ALLOW_ALL_SERVER set by the page's handler
    int asked;
    const char* shown;
  } cases[] = {
      {"a page without the policy", "[<TMPL_VAR userIsLogged>]", nullptr, 0, "[1]"},
      {"a panel not shown", "[<TMPL_IF never><TMPL_INCLUDE NAME=\"policy.tmpl\"></TMPL_IF>]", nullptr, 0, "[]"},
      {"a panel shown", "[<TMPL_IF userIsLogged><TMPL_INCLUDE NAME=\"policy.tmpl\"></TMPL_IF>]", nullptr, 1,
       "[Allow_Only_Listed_VQservers/]"},
      {"both looked at", "[<TMPL_INCLUDE NAME=\"policy.tmpl\"><TMPL_INCLUDE NAME=\"policy.tmpl\">]", nullptr, 1,
       "[Allow_Only_Listed_VQservers/Allow_Only_Listed_VQservers/]"},
      {"a handler's value", "[<TMPL_INCLUDE NAME=\"policy.tmpl\">]", "mine", 1, "[Allow_Only_Listed_VQservers/mine]"},
  };
  write("policy.tmpl", "<TMPL_VAR ALLOW_ONLY_LISTED_SERVER>/<TMPL_VAR ALLOW_ALL_SERVER>");
  for (const auto& c : cases) {
    write("main.tmpl", c.file);
    // main.tmpl is rewritten for each case, so the cached parse from the previous case must be
    // dropped.
    Web::TemplateFile::clearCache();
    int asked = 0;
    Web::CommonTemplateInputs in;
    in.session.userIsLogged = "1";
    in.restrictionConnectionKey = [&asked] {
      ++asked;
      return std::string(Web::kListedServersOnly);
    };
    Web::PageTemplate tmpl = Main::HTMLTemplateLoad(std::nullopt);
    Web::setCommonTemplateVariables(tmpl, in);
    // A value set by the handler after the common variables stays in the output. The policy is
    // still asked once for ALLOW_ONLY_LISTED_SERVER.
    if (c.setByHandler) tmpl.set("ALLOW_ALL_SERVER", c.setByHandler);
    EXPECT_EQ(tmpl.output(), c.shown) << c.what;
    EXPECT_EQ(asked, c.asked) << c.what;
  }
}

// A failed read reaches whoever looked (the page then takes the error
// road) and leaves the variables unset.
TEST_F(RequestTemplates, AFailedPolicyReadReachesThePage) {
  write("main.tmpl", "<TMPL_VAR ALLOW_ALL_SERVER DEFAULT=\"none\">");
  Web::CommonTemplateInputs in;
  in.restrictionConnectionKey = []() -> std::string { throw Exception::Error("no such table: configurations"); };
  Web::PageTemplate tmpl = Main::HTMLTemplateLoad(std::nullopt);
  Web::setCommonTemplateVariables(tmpl, in);
  // The error thrown by the reader comes out of output() unchanged.
  EXPECT_THROW(tmpl.output(), Exception::Error);
  // A second filling does not throw and prints the DEFAULT, because the failed read left
  // ALLOW_ALL_SERVER unset.
  EXPECT_EQ(tmpl.output(), "none");
}

TEST_F(RequestTemplates, CommonVariablesWithoutServerOrVersion) {
  write("main.tmpl", "");
  CONFIG.define("viverezid.name", "console");
  CONFIG.define("viverezid.host", "console.example.test");
  // With port 80, the host text below leaves the port out.
  CONFIG.define("viverezid.port", "80");
  struct {
    const char* what;
    std::function<bool()> check;
  } cases[] = {
      {"no data object", nullptr},
      {"not logged in", [] { return false; }},
      {"the check fails", []() -> bool { throw Exception::Error("record unreadable"); }},
      {"the check fails otherwise", []() -> bool { throw std::runtime_error("bad"); }},
  };
  // With no check, a false check, or a check that throws either error type, the server counts as
  // not logged in. In every case the login is left unset, the version text falls back to "VQ
  // SERVER VERSION", the host list is "0" and an error is logged.
  for (const auto& c : cases) {
    logged.clear();
    Web::CommonTemplateInputs in;
    in.session.vqserverLogin = "vqadmin";
    in.workingServerLoggedIn = c.check;
    Web::PageTemplate tmpl = Main::HTMLTemplateLoad("main");
    Web::setCommonTemplateVariables(tmpl, in);
    EXPECT_EQ(value(tmpl, "vqserver.loggedIn"), "0") << c.what;
    EXPECT_EQ(value(tmpl, "vqserver.login"), "(unset)") << c.what;
    EXPECT_EQ(value(tmpl, "CURRENT_SERVER_VERSION_DESCRIPTION"), "VQ SERVER VERSION") << c.what;
    EXPECT_EQ(value(tmpl, "WORKING_VIVEREZID_HOST"), "console - console.example.test") << c.what;
    EXPECT_EQ(value(tmpl, "Connected_Hosts_List"), "0") << c.what;
    EXPECT_TRUE(wasLogged("ERROR: Parameter VQ SERVER VERSION NOT sent to template. main")) << c.what;
  }
}

// Port 80 is left out and any other port is appended after a colon. Empty parts still keep the " -
// " and ":" separators.
TEST(WorkingHost, DisplayText) {
  EXPECT_EQ(Main::hostDisplayText("alpha", "alpha.example.test", "80"), "alpha - alpha.example.test");
  EXPECT_EQ(Main::hostDisplayText("alpha", "alpha.example.test", "22"), "alpha - alpha.example.test:22");
  EXPECT_EQ(Main::hostDisplayText("", "", ""), " - :");
}

}  // namespace
