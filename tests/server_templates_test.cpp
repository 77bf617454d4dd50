// The shipped templates of the server pages: the login form, the server
// page, the logout notice, the menu entries of the connected servers and
// the texts of the server messages.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "startup/ConfigStore.h"
#include "tests/support/CgiRunner.h"
#include "tests/support/PageScripts.h"
#include "tests/support/ShippedPages.h"
#include "tests/support/TemplateDump.h"
#include "web/CommonTemplateVariables.h"
#include "web/TemplateLoader.h"

namespace {

// Each test gets pages through page(name) or page(name, inputs) from the base fixture. Both return
// a Web::PageTemplate, which set() fills with template variables and output() renders to HTML
// text.
class ServerTemplates : public testsupport::ShippedPagesTest {};

TEST_F(ServerTemplates, LoginFormAndServerPagePanels) {
  // This uses the default common inputs, so no session is marked as logged in.
  Web::PageTemplate form = page("body");
  form.set("SHOWLOGINFORM", "1");
  form.set("vqserver.host", "vq.example.test");
  std::string out = form.output();
  // Any "TMPL_" text left in the output would mean a template tag was not replaced.
  EXPECT_EQ(out.find("TMPL_"), std::string::npos);
  // No port is set, so the "22" in the portnumber field comes from the template itself. The host
  // set as vqserver.host becomes the value of vqserver_name.
  for (const char* piece : {"name=\"action\" value=\"Server_Only_Login\"",
                            "name=\"vqserver_name\" value=\"vq.example.test\"",
                            "name=\"portnumber\" value=\"22\"", "name=\"vqserver_login\"",
                            "name=\"vqserver_pass\" type=\"password\""})
    EXPECT_NE(out.find(piece), std::string::npos) << piece;

  Web::CommonTemplateInputs manager;
  manager.session.userIsLogged = "1";
  Web::PageTemplate server = page("body", manager);
  server.set("SHOWSINGLESERVER", "1");
  // The name and host hold <, > and &, so each expected piece also checks escaping. "Lab <one>"
  // must appear as "Lab &lt;one&gt;". The host must appear as "vq&amp;1.example.test" in text and
  // attributes, but as "vq%261.example.test" inside the console link's query.
  server.set("vqserver.name", "Lab <one>");
  server.set("vqserver.host", "vq&1.example.test");
  server.set("vqserver.port", "2022");
  server.set("vqserver.loggedIn", "vqadmin");
  server.set("vqserver.login", "vqadmin");
  server.set("USERISADMIN", "1");
  out = server.output();
  // The logout form piece holds a newline and six spaces, so it pins the template's exact layout;
  // reindenting those lines makes this check fail.
  for (const char* piece : {"Server Lab &lt;one&gt; (vq&amp;1.example.test)", "vq&amp;1.example.test:2022",
                            "vqadmin (administrator)",
                            "<form class=\"action\" method=\"post\" action=\"?page=body&amp;action=vqserver_logout\">\n"
                            "      <input type=\"hidden\" name=\"vqserver\" value=\"vq&amp;1.example.test\">",
                            "href=\"?action=launch_console&amp;vqserver=vq%261.example.test\""})
    EXPECT_NE(out.find(piece), std::string::npos) << piece;
  // A server page with a logged-in account shows no password field.
  EXPECT_EQ(out.find("name=\"vqserver_pass\""), std::string::npos);

  // Not logged in to the server: the form to log in to it instead; a guest
  // gets no console session file.
  Web::CommonTemplateInputs guest;
  // This guest session has both userIsLogged and userIsGuest set to "guest".
  guest.session.userIsLogged = "guest";
  guest.session.userIsGuest = "guest";
  Web::PageTemplate notLogged = page("body", guest);
  notLogged.set("SHOWSINGLESERVER", "1");
  notLogged.set("vqserver.host", "vq.example.test");
  notLogged.set("vqserver.port", "2022");
  // An empty vqserver.loggedIn takes the not-logged-in branch. The server's port 2022 then fills
  // the login form's portnumber field in place of the template's 22.
  notLogged.set("vqserver.loggedIn", "");
  out = notLogged.output();
  EXPECT_NE(out.find("name=\"portnumber\" value=\"2022\""), std::string::npos);
  EXPECT_NE(out.find("Not logged in to this server."), std::string::npos);
  // A guest gets neither the console link nor the logout form.
  EXPECT_EQ(out.find("launch_console"), std::string::npos);
  EXPECT_EQ(out.find("vqserver_logout"), std::string::npos);

  // No server chosen: the page offers the login form and says nothing
  // about a server.
  Web::PageTemplate noServer = page("body", manager);
  noServer.set("SHOWSINGLESERVER", "1");
  // With no host set, loggedIn "0" still gives the generic heading and an empty vqserver_name, and
  // not the "Not logged in" notice of the guest case.
  noServer.set("vqserver.loggedIn", "0");
  out = noServer.output();
  EXPECT_NE(out.find("<h2>Log in to a VQ server</h2>"), std::string::npos);
  EXPECT_NE(out.find("name=\"vqserver_name\" value=\"\""), std::string::npos);
  EXPECT_EQ(out.find("Not logged in"), std::string::npos);

  Web::PageTemplate logout = page("body");
  // LOGOUT_CHECK alone is enough to show the logout notice.
  logout.set("LOGOUT_CHECK", "1");
  EXPECT_NE(logout.output().find("You have logged out of the server."), std::string::npos);
}

TEST_F(ServerTemplates, MenuListsTheConnectedServers) {
  // runPageScripts needs Node. The ASSERT stops the test with kNodeMissing as its message, instead
  // of failing each expectation.
  ASSERT_TRUE(testsupport::hasNode()) << testsupport::kNodeMissing;
  Web::CommonTemplateInputs in;
  // The three lists are parallel by position, split on ";" with a trailing ";". h1 is named "Lab
  // </script>" with version 3. The other two hosts have empty names, so their entries show the
  // host alone.
  in.session.connectedHostsList = "h1;vq'2.example.test;old.example;";
  // A name holding "</script>" must survive being placed in the page scripts: textContent gives it
  // back exactly as typed.
  in.session.allConnectedServersName = "Lab </script>;;;";
  in.session.allConnectedServersVersion = "3;2;1;";
  // runPageScripts runs the rendered menu's scripts and returns the value of the given expression
  // as JSON. Here that value is the text, href and target of each child of 'vz-servers'.
  nlohmann::json entries = testsupport::runPageScripts(page("menu", in).output(),
                                      "elements['vz-servers'].children.map(function (a) {"
                                      " return [a.textContent, a.href, a.target]; })");
  // Each server with its users and configuration, its nodes, the nodes'
  // configuration and the system's profile rules unless it is of version 1,
  // and its statistics.
  EXPECT_EQ(entries, nlohmann::json::parse(R"([
      ["Lab </script> (h1) - version 3", "?page=body&action=showServer&vqserver=h1", "body"],
      ["Users", "?page=body&action=userList&vqserver=h1", "body"],
      ["Configuration", "?page=body&action=confVQServer&vqserver=h1", "body"],
      ["Nodes", "?page=body&action=nodeList&vqserver=h1", "body"],
      ["Node configuration", "?page=body&action=confVQNode&vqserver=h1", "body"],
      ["System profile rules", "?page=body&action=confVQProfiles&vqserver=h1", "body"],
      ["Statistics", "?page=body&action=statistics&vqserver=h1", "body"],
      ["vq'2.example.test - version 2", "?page=body&action=showServer&vqserver=vq'2.example.test", "body"],
      ["Users", "?page=body&action=userList&vqserver=vq'2.example.test", "body"],
      ["Configuration", "?page=body&action=confVQServer&vqserver=vq'2.example.test", "body"],
      ["Nodes", "?page=body&action=nodeList&vqserver=vq'2.example.test", "body"],
      ["Node configuration", "?page=body&action=confVQNode&vqserver=vq'2.example.test", "body"],
      ["System profile rules", "?page=body&action=confVQProfiles&vqserver=vq'2.example.test", "body"],
      ["Statistics", "?page=body&action=statistics&vqserver=vq'2.example.test", "body"],
      ["old.example - version 1", "?page=body&action=showServer&vqserver=old.example", "body"],
      ["Users", "?page=body&action=userList&vqserver=old.example", "body"],
      ["Configuration", "?page=body&action=confVQServer&vqserver=old.example", "body"],
      ["Statistics", "?page=body&action=statistics&vqserver=old.example", "body"]])"));

  // No connected server: the lists are "0" and the menu has no entries.
  EXPECT_EQ(testsupport::runPageScripts(page("menu").output(), "elements['vz-servers'].children.length"), 0);
}

TEST_F(ServerTemplates, ServerMessagesHaveTexts) {
  ASSERT_TRUE(testsupport::hasNode()) << testsupport::kNodeMissing;
  const std::string html = page("body").output();
  // Each key must have the given text in the rendered body. In "server.already.connected--
  // separator --vq.example.test" the part after the separator is an argument, and the expected
  // text shows that host filled in.
  testsupport::expectMessageTexts(html, {
      {"login.vqserver.failed.empty.fields", "Please fill in every field."},
      {"login.vqserver.failed.too.long", "The server host and the account name have at most 255 bytes."},
      {"login.vqserver.failed.wrong.host",
       "The server must be a host name (letters, digits, \"-\" and \".\") or an IPv4 address."},
      {"login.vqserver.failed.wrong.account",
       "The account name and the password cannot hold double quotes or control characters."},
      {"login.vqserver.failed.wrong.port.field", "The port must be a number from 1 to 65535."},
      {"login.vqserver.failed.reserved.host", "Host names that begin with \"VIVerezid-\" are kept for the console itself."},
      {"login.vqserver.failed.not.listed",
       "The console allows logins only to the servers of your own server list, as a manager user."},
      {"login.vqserver.failed", "The server refused the login: check the account and its password."},
      {"login.vqserver.not.reached", "The server could not be reached."},
      {"server.already.connected-- separator --vq.example.test", "You are already logged in to vq.example.test."},
      {"connection.vqserver.lost", "The connection to the server was lost. Please log in again."},
  });
}

}  // namespace
