// The shipped templates of the server account, the reload, the statistics
// page and the frame's keep-alive: their forms, links and pictures with
// hostile values kept inert, the keep-alive timer run in node, and the
// texts of the account's messages.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/PageScripts.h"
#include "tests/support/ShippedPages.h"
#include "web/CommonTemplateVariables.h"

namespace {

using testsupport::occurrences;

// An empty subclass, so these tests get their own suite name while page() comes from the
// shipped-pages fixture.
class AccountStatsTemplates : public testsupport::ShippedPagesTest {};

// Any "TMPL_" left in the output fails the test, so an unexpanded tag is caught. Every shown piece
// must appear and no hidden piece may. A failure names the piece.
void expectPieces(const std::string& out, std::initializer_list<const char*> shown,
                  std::initializer_list<const char*> hidden = {}) {
  EXPECT_EQ(out.find("TMPL_"), std::string::npos);
  for (const char* piece : shown) EXPECT_NE(out.find(piece), std::string::npos) << piece;
  for (const char* piece : hidden) EXPECT_EQ(out.find(piece), std::string::npos) << piece;
}

// A user who is not an administrator must give the current password and may also set it on the
// system.
TEST_F(AccountStatsTemplates, TheAccountFormAsksForWhatTheAccountNeeds) {
  Web::PageTemplate user = page("body");
  user.set("SHOWSERVERACCOUNT", "1");
  user.set("USERISADMIN", 0);
  // The login carries a quote and a tag: it must come out as &#39; and &lt;b&gt;, never raw.
  user.set("vqserver.login", "o'neil <b>");
  user.set("changePwdToSystemToo", "1");
  expectPieces(user.output(),
               {"<form method=\"post\" action=\"?page=body&amp;action=vqserver_account\"",
                "name=\"currentPassword\" type=\"password\"", "name=\"vqserver_usr_pass1\" type=\"password\"",
                "name=\"vqserver_usr_pass2\" type=\"password\"", "name=\"setToSystemToo\" value=\"1\"",
                "<button type=\"submit\" name=\"op\" value=\"Save\">", "o&#39;neil &lt;b&gt; (user)"},
               {"o'neil <b>"});

  // An administrator with an empty changePwdToSystemToo gets neither the current-password field
  // nor the system box. The empty value counts as false.
  Web::PageTemplate admin = page("body");
  admin.set("SHOWSERVERACCOUNT", "1");
  admin.set("USERISADMIN", 1);
  admin.set("vqserver.login", "vqadmin");
  admin.set("changePwdToSystemToo", "");
  expectPieces(admin.output(), {"name=\"vqserver_usr_pass1\"", "vqadmin (administrator)"},
               {"name=\"currentPassword\"", "name=\"setToSystemToo\""});
}

TEST_F(AccountStatsTemplates, TheServerPageAndTheToolbarOfTheKeepAlive) {
  Web::PageTemplate server = page("body");
  server.set("SHOWSINGLESERVER", "1");
  server.set("vqserver.loggedIn", "vqadmin");
  // The & in the host is percent-encoded as %26 inside the query, while the separators between
  // parameters are written &amp;.
  server.set("vqserver.host", "vq&1.example");
  expectPieces(server.output(), {"action=statistics&amp;vqserver=vq%261.example\">Statistics</a>",
                                 "action=vqserver_account&amp;vqserver=vq%261.example\">Account</a>",
                                 "action=reloadData&amp;vqserver=vq%261.example\">Reload the lists</a>"});

  // The hosts list goes into data-connected with its double quote as &quot;. Without inputs the
  // attribute reads "0".
  Web::CommonTemplateInputs in;
  in.session.connectedHostsList = "h1;h\"2;";
  expectPieces(page("toolbarNop", in).output(), {"<body data-connected=\"h1;h&quot;2;\">"});
  expectPieces(page("toolbarNop").output(), {"<body data-connected=\"0\">"});
}

TEST_F(AccountStatsTemplates, TheReloadPageReturnsAfterItsPause) {
  ASSERT_TRUE(testsupport::hasNode()) << testsupport::kNodeMissing;
  Web::PageTemplate tmpl = page("body");
  // The URL holds </script>: the href must carry it escaped, yet the page's script must still hand
  // the raw URL to the browser.
  tmpl.set("REFRESH_URL", "?page=body&action=userList&userName=a%27b&sessionId=</script>");
  tmpl.set("REFRESH_SECONDS", 2);
  // LOADINGCOMPLETE picks the text saying the lists were loaded.
  tmpl.set("LOADINGCOMPLETE", 1);
  const std::string out = tmpl.output();
  expectPieces(out,
               {"href=\"?page=body&amp;action=userList&amp;userName=a%27b&amp;sessionId=&lt;/script&gt;\"",
                "The users and sessions of the server are loaded again."},
               {"sessionId=</script>"});
  // These stubs go before the page so its calls are caught. setTimeout records the delay and runs
  // the function at once, and location.replace records the URL.
  const std::string stubs =
      "<script>var went = null, after = null;\n"
      "window.setTimeout = function (f, ms) { after = ms; f(); };\n"
      "window.location = { replace: function (url) { went = url; } };</script>";
  // The script must go to the unescaped URL after 2 seconds, given as 2000 milliseconds.
  EXPECT_EQ(testsupport::runPageScripts(stubs + out, "[went, after]"),
            nlohmann::json::parse(R"(["?page=body&action=userList&userName=a%27b&sessionId=</script>", 2000])"));

  // Not loaded (the server was not logged in): the page says so.
  Web::PageTemplate failed = page("body");
  // Without LOADINGCOMPLETE the failure text shows and the success text does not.
  failed.set("REFRESH_URL", "?page=body&action=showServer&userName=&sessionId=");
  failed.set("REFRESH_SECONDS", 2);
  expectPieces(failed.output(), {"The lists could not be loaded."}, {"are loaded again."});
}

TEST_F(AccountStatsTemplates, TheStatisticsPageShowsItsPicturesPeriodsAndNodes) {
  Web::PageTemplate tmpl = page("body");
  tmpl.set("SHOWSTATISTICS", "1");
  tmpl.set("NOSTATISTICS", "0");
  // An administrator on the local node with one listed node; its status "<running>" must come out
  // escaped.
  tmpl.set("USERISADMIN", 1);
  tmpl.set("NONODE", "0");
  tmpl.set("STATS_TEMP_PATH", "/viverezid/images/stats/tmp/0123456789abcdef0123456789abcdef-1700000000");
  tmpl.set("STATS_PERIOD", "daily");
  tmpl.set("STATS_PERIOD_DAILY", "1");
  tmpl.set("HOSTNODE", "localhost");
  tmpl.set("STATS_SYSTEM_TAB", "cpu");
  tmpl.set("STATS_IO_TAB", "ioin");
  tmpl.set("STATS_SESSION_TAB", "running");
  tmpl.set("STATS_TAB_SELECTED", "0");
  Web::TemplateValues node;
  node.set("Node", "node1.example:4000");
  node.set("Connection", "vq");
  node.set("Status", "<running>");
  tmpl.setLoop("NODES", {node});
  const std::string out = tmpl.output();
  // The node's link percent-encodes ':' as %3A. The chosen period is marked, the weekly link keeps
  // the current node, and the same folder also holds failed.png.
  expectPieces(out,
               {"src=\"/viverezid/images/stats/tmp/0123456789abcdef0123456789abcdef-1700000000/cpu.png\"",
                "-1700000000/failed.png\"", "class=\"stats-period chosen\" data-period=\"daily\"",
                "href=\"?page=body&amp;action=statistics.weekly&amp;node=localhost\"",
                "href=\"?page=body&amp;action=statistics.daily&amp;node=node1.example%3A4000\">node1.example:4000</a>",
                "<td>&lt;running&gt;</td>", "data-group=\"2\">Sessions</button>"},
               {"<running>"});
  // 13 pictures here; the other node below, with no session graphs, has 9.
  EXPECT_EQ(occurrences(out, "<img data-graph="), 13u);

  // Another node: no session graphs; no node list for a user.
  Web::PageTemplate other = page("body");
  // USERISADMIN is left unset here, so the page is a user's: it shows "Node: ..." and no list
  // headed by the server itself.
  other.set("SHOWSTATISTICS", "1");
  other.set("NOSTATISTICS", "0");
  other.set("STATS_TEMP_PATH", "/p");
  other.set("HOSTNODE", "node1.example:4000");
  other.set("STATS_PERIOD", "hourly");
  const std::string shown = other.output();
  EXPECT_EQ(occurrences(shown, "<img data-graph="), 9u);
  expectPieces(shown, {"Node: node1.example:4000"}, {"Sessions</button>", "The server itself"});

  // No pictures: the reason instead.
  Web::PageTemplate none = page("body");
  none.set("SHOWSTATISTICS", "1");
  // NOSTATISTICS shows ERRORMESSAGE escaped in its paragraph. STATS_TEMP_PATH holds the same text,
  // but no picture is written, so it cannot leak raw through a src.
  none.set("NOSTATISTICS", "1");
  none.set("ERRORMESSAGE", "Cannot <generate>");
  none.set("STATS_TEMP_PATH", "Cannot <generate>");
  const std::string reason = none.output();
  EXPECT_EQ(occurrences(reason, "<img data-graph="), 0u);
  expectPieces(reason, {"id=\"vz-no-statistics\">Cannot &lt;generate&gt;</p>"}, {"Cannot <generate>"});
}

// The frame's keep-alive: a timer while servers are connected, one request
// of the keep-alive page at each tick, stopped by an answer that names no
// server and started again by a page that does.
TEST_F(AccountStatsTemplates, TheFramesKeepAliveRunsWhileServersAreConnected) {
  // The page scripts run in node; without it the test fails rather than passing silently.
  ASSERT_TRUE(testsupport::hasNode()) << testsupport::kNodeMissing;
  // Stubs in place of the browser. setInterval records each timer with an on flag and
  // clearInterval turns it off. The request stub records its method and URL when sent. tick runs
  // the first live timer. answer gives the latest request a body with the given data-connected and
  // calls its onload.
  const std::string stubs =
      "<script>var timers = [], requests = [], nextTimer = 1;\n"
      "window.setInterval = function (f, ms) { timers.push({ id: nextTimer, f: f, ms: ms, on: true });"
      " return nextTimer++; };\n"
      "window.clearInterval = function (id) { timers.forEach(function (t) { if (t.id === id) t.on = false; }); };\n"
      "function XMLHttpRequest() {}\n"
      "XMLHttpRequest.prototype.open = function (method, url) { this.method = method; this.url = url; };\n"
      "XMLHttpRequest.prototype.send = function () { requests.push(this); };\n"
      "function running() { return timers.filter(function (t) { return t.on; }); }\n"
      "function tick() { running()[0].f(); }\n"
      "function answer(connected) { var r = requests[requests.length - 1];"
      " r.responseText = '<body data-connected=\"' + connected + '\">'; r.onload(); }\n"
      "</script>";
  Web::CommonTemplateInputs in;
  // Two connected hosts, so the frame starts its timer on load.
  in.session.connectedHostsList = "h1;h2;";
  const std::string connected = page("main", in).output();
  // One timer at 300000 ms. A tick sends one GET of the toolbarNop page. An answer naming h2 keeps
  // the timer. An answer of '0' stops it after the second request. vzKeepAlive(true) starts one
  // timer and does not add a second when called again; vzKeepAlive(false) stops it.
  EXPECT_EQ(testsupport::runPageScripts(
                stubs + connected,
                "(function () { var seen = [running().length, running()[0].ms];"
                " tick(); seen.push(requests.length, requests[0].method, requests[0].url);"
                " answer('h2;'); seen.push(running().length);"
                " tick(); answer('0'); seen.push(running().length, requests.length);"
                " window.vzKeepAlive(true); seen.push(running().length);"
                " window.vzKeepAlive(true); seen.push(running().length);"
                " window.vzKeepAlive(false); seen.push(running().length);"
                " return seen; })()"),
            nlohmann::json::parse(R"([1, 300000, 1, "GET", "?page=toolbarNop&action=nop", 1, 0, 2, 1, 1, 0])"));

  // Nothing connected: no timer; a shorter interval when one is set first.
  EXPECT_EQ(testsupport::runPageScripts(stubs + page("main").output(), "running().length"), 0);
  // A vzKeepAliveMilliseconds set by an earlier script replaces the 300000 ms interval, here with
  // 2000.
  EXPECT_EQ(testsupport::runPageScripts(stubs + "<script>window.vzKeepAliveMilliseconds = 2000;</script>" + connected,
                                        "running()[0].ms"),
            2000);
}

// Each message key must be paired, in the page's scripts, with exactly the text given here; the
// scripts run in node.
TEST_F(AccountStatsTemplates, AccountMessagesHaveTexts) {
  ASSERT_TRUE(testsupport::hasNode()) << testsupport::kNodeMissing;
  testsupport::expectMessageTexts(
      page("body").output(),
      {
          {"modify.account.vqserver.password.mismatch", "The two new passwords do not match: nothing was sent."},
          {"modify.account.vqserver.password",
           "A password has 5 to 30 characters and no double quotes or control characters: nothing was sent."},
          {"modify.account.vqserver.password.current",
           "Please give your current password (5 to 30 characters): nothing was sent."},
          {"modify.account.vqserver.password.ok", "Your password on the server was changed."},
          {"modify.account.vqserver.password.system.ok", "Your password on the server was changed, on the system too."},
          {"modify.account.vqserver.password.none", "The server did not change your password."},
          {"operation.no.reply", "The server did not say whether the operation was done: look at the list."},
          {"load.balancing.not.enabled", "Load balancing is off on this server."},
      });
}

}  // namespace
