// The shipped templates of the user and node pages: the list, the user's
// page with its profile rules, sessions and password tab, the add and
// delete forms, the node list and forms, the texts of their messages, the
// server page's links and the user icons.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/PageScripts.h"
#include "tests/support/ShippedPages.h"
#include "web/OperationMessages.h"

namespace {

// The tests render the shipped body page and check its HTML text. Each variant takes its own
// template from body(), and user() builds the rows fed to the USERS and USER loops.
class UserTemplates : public testsupport::ShippedPagesTest {
 protected:
  static Web::PageTemplate body() { return page("body"); }

  // Builds one user row. enabled and disabled set separate flags, so false for both gives a user
  // who is neither, and such a user is offered no change at all. The icon follows disabled alone.
  // HREF and UID are the same in every row, so checks that tell rows apart go by name.
  static Web::TemplateValues user(const std::string& name, bool enabled, bool disabled) {
    Web::TemplateValues row;
    row.set("USERNAME", name);
    row.set("HREF", "?page=body&action=userList.byUserName&userName=x");
    row.set("UID", "1001");
    row.set("IMAGE", disabled ? "user_disabled.gif" : "user.gif");
    // A flag is set only when true, so the other state leaves the variable absent rather than set
    // to a value.
    if (enabled) row.set("isEnabled", "1");
    if (disabled) row.set("isDisabled", "1");
    return row;
  }
};

using testsupport::occurrences;

// Checks that one name is escaped in each context it lands in, and that each row offers only the
// change its state allows.
TEST_F(UserTemplates, TheListOffersChangesAsPostFormsToAnAdministrator) {
  Web::PageTemplate tmpl = body();
  tmpl.set("SHOWLISTUSER", "1");
  tmpl.set("USERISADMIN", "1");
  // The rows are enabled, disabled and neither, in that order. The first name holds a quote and
  // angle brackets. In text and attributes they come out as &#39;, &lt; and &gt;. In the delete
  // link they come out as %27, %3C and %3E, with the space as %20.
  tmpl.setLoop("USERS", {user("o'neil <b>", true, false), user("bob", false, true), user("dave", false, false)});
  const std::string out = tmpl.output();
  // No TMPL_ text is left, so every tag in the page was replaced or dropped.
  EXPECT_EQ(out.find("TMPL_"), std::string::npos);
  for (const char* piece :
       {">o&#39;neil &lt;b&gt;</a>", "name=\"userName\" value=\"o&#39;neil &lt;b&gt;\"",
        "action=userAction&amp;op=Delete&amp;userName=o%27neil%20%3Cb%3E\">Delete</a>",
        "src=\"/viverezid/images/shared/user_disabled.gif\"", "src=\"/viverezid/images/shared/user.gif\"",
        "action=userAction&amp;op=Add\">Add a user</a>"})
    EXPECT_NE(out.find(piece), std::string::npos) << piece;
  // The enabled user can be disabled, the disabled one enabled, the one
  // that is neither offers neither; each change is a POST form.
  EXPECT_EQ(occurrences(out, "name=\"op\" value=\"Disable\""), 1u);
  // One Enable for the disabled row and one Disable for the enabled row give the two POST forms
  // counted next. The row that is neither adds none.
  EXPECT_EQ(occurrences(out, "name=\"op\" value=\"Enable\""), 1u);
  EXPECT_EQ(occurrences(out, "<form class=\"action\" method=\"post\" action=\"?page=body&amp;action=userAction\">"), 2u);
  // Enabling is never offered as a GET link parameter, only through the form.
  EXPECT_EQ(out.find("op=Enable&amp;"), std::string::npos);

  // A change comes back to the page and the order the list was shown in.
  tmpl.set("pageNumber", "2");
  // The order's name and value are both set. Together with pageNumber they are appended to each
  // form's action and to the delete links, so both forms and bob's delete link end in
  // pageNumber=2&amp;order3=2.
  tmpl.set("addOrderParamName", "order3");
  tmpl.set("addOrderParamValue", "2");
  const std::string placed = tmpl.output();
  EXPECT_EQ(occurrences(placed, "action=\"?page=body&amp;action=userAction&amp;pageNumber=2&amp;order3=2\">"), 2u);
  EXPECT_NE(placed.find("op=Delete&amp;userName=bob&amp;pageNumber=2&amp;order3=2\">Delete</a>"), std::string::npos);

  // Not an administrator: the list alone.
  Web::PageTemplate plain = body();
  plain.set("SHOWLISTUSER", "1");
  plain.setLoop("USERS", {user("bob", false, true)});
  const std::string shown = plain.output();
  EXPECT_EQ(shown.find("op=Delete"), std::string::npos);
  EXPECT_EQ(shown.find("value=\"Enable\""), std::string::npos);
  EXPECT_EQ(shown.find("Add a user"), std::string::npos);
}

// Renders a user's page three ways: for an administrator, for a user-level account, and with
// profile rules the server refused.
TEST_F(UserTemplates, TheUserPageShowsRulesSessionsAndThePasswordTab) {
  Web::PageTemplate tmpl = body();
  tmpl.set("SHOWSINGLEUSER", "1");
  tmpl.set("USERISADMIN", "1");
  tmpl.set("USER_RESTRICTION", "1");
  tmpl.set("NODES_ALLOWED", "node1.example/4000");
  // The script path holds angle brackets and must come out as &lt;start&gt; inside a span.
  tmpl.set("DEFAULT_SCRIPT", "/opt/<start>.sh");
  tmpl.set("history", "enabled");
  tmpl.set("historyButton", "b_enableHistory");
  tmpl.set("historyAltButton", "Enable history");
  tmpl.set("Change_Password_tab", "1");
  // The panel text reaches the page unchanged inside the vzShowMessage call for the password
  // message box, as the last expected piece checks.
  tmpl.set("OPERATIONMESSAGEPANEL", Actions::parseForOperationMessage("modify.users.ok-- separator --ann"));
  Web::TemplateValues detail = user("ann", true, false);
  // With this set, the password form offers setToSystemToo with value 1.
  detail.set("changePwdToSystemToo", "1");
  tmpl.setLoop("USER", {detail});
  Web::TemplateValues session;
  session.set("SESSIONID", "E220A8397B1DCDAF910A2DEC89025CC1");
  tmpl.setLoop("SESSIONSLIST", {session});
  std::string out = tmpl.output();
  EXPECT_EQ(out.find("TMPL_"), std::string::npos);
  // The session forms come back to the view shown now.
  EXPECT_EQ(occurrences(out, "<input type=\"hidden\" name=\"history\" class=\"vz-history-shown\">"), 2u);
  // The history link carries history=enabled from the template and names the user. nextAction
  // brings a session operation back to the user's page.
  for (const char* piece :
       {"<h1>User ann on", "<span class=\"list nodes\">node1.example/4000</span>", "<span>/opt/&lt;start&gt;.sh</span>",
        "action=userList.byUserName&amp;userName=ann&amp;history=enabled\"><span class=\"in-running\">Show the history too</span>",
        "<input type=\"hidden\" name=\"nextAction\" value=\"userList.byUserName\">",
        "name=\"op\" value=\"ChangePassword\"", "name=\"setToSystemToo\" value=\"1\"", "name=\"op\" value=\"Disable\"",
        "vzShowMessage('vz-password-message', 'modify.users.ok-- separator --ann')"})
    EXPECT_NE(out.find(piece), std::string::npos) << piece;
  // An administrator is not asked for the current password.
  EXPECT_EQ(out.find("name=\"currentPassword\""), std::string::npos);

  // A user-level account gives the current one; rules that could not be
  // read are a note.
  Web::PageTemplate other = body();
  // USERISADMIN is set to "0" and USER_RESTRICTION is left out. The page then asks for the current
  // password and shows neither the profile rules nor the Disable button.
  other.set("SHOWSINGLEUSER", "1");
  other.set("USERISADMIN", "0");
  other.set("Change_Password_tab", "1");
  other.setLoop("USER", {user("ann", true, false)});
  out = other.output();
  EXPECT_NE(out.find("name=\"currentPassword\""), std::string::npos);
  EXPECT_EQ(out.find("Profile rules"), std::string::npos);
  EXPECT_EQ(out.find("value=\"Disable\""), std::string::npos);

  // NO_PROFILES with a reason replaces the rules block by a sentence. The reason's quotes and
  // brackets are escaped, and a full stop follows it.
  Web::PageTemplate refused = body();
  refused.set("SHOWSINGLEUSER", "1");
  refused.set("USERISADMIN", "1");
  refused.set("USER_RESTRICTION", "1");
  refused.set("NO_PROFILES", "1");
  refused.set("NO_PROFILES_REASON", "ERROR: unknown user '<x>'");
  refused.setLoop("USER", {user("x", false, false)});
  out = refused.output();
  EXPECT_NE(out.find("The profile rules could not be read: ERROR: unknown user &#39;&lt;x&gt;&#39;."), std::string::npos);
  EXPECT_EQ(out.find("id=\"vz-profile-rules\""), std::string::npos);
  // Without the tab the page links to it.
  EXPECT_NE(out.find("op=ShowChangePassword&amp;userName=x#vz-password\">Change the password</a>"), std::string::npos);
}

// USER_IS_SYSTEM is set exactly when the case has noSystemAccount, as the cases name it.
// USER_IN_VQ_DB and USER_PASSWORD_ENABLED follow their own fields.
TEST_F(UserTemplates, TheDeleteFormOffersTheSystemAccountOnlyWhenThereIsOne) {
  struct Case {
    const char* what;
    bool noSystemAccount, inVqDb, passwordDb;
    std::vector<const char*> options;
  };
  // Read across the cases: fromVQ comes only with the VQ database, and fromSystem only with a
  // system account. fromSystemButRetainPassword needs both a system account and the password
  // database, so the third case, which has the database but no account, lacks it.
  const Case cases[] = {
      {"a VQ user with a system account", false, true, true, {"fromVQ", "fromSystem", "fromSystemButRetainPassword"}},
      {"without the password database", false, true, false, {"fromVQ", "fromSystem"}},
      {"a VQ user without a system account", true, true, true, {"fromVQ"}},
      {"a system user outside VQ", false, false, true, {"fromSystem", "fromSystemButRetainPassword"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Web::PageTemplate tmpl = body();
    tmpl.set("SHOWUSERDELETEFORM", "1");
    tmpl.set("userName", "ann");
    if (c.noSystemAccount) tmpl.set("USER_IS_SYSTEM", "1");
    if (c.inVqDb) tmpl.set("USER_IN_VQ_DB", "1");
    if (c.passwordDb) tmpl.set("USER_PASSWORD_ENABLED", "1");
    const std::string out = tmpl.output();
    // The radio buttons are counted as well as found one by one, so no option beyond the listed
    // ones can appear.
    EXPECT_EQ(occurrences(out, "name=\"deleteUserOption\""), c.options.size());
    for (const char* option : c.options)
      EXPECT_NE(out.find("name=\"deleteUserOption\" value=\"" + std::string(option) + "\""), std::string::npos) << option;
    // The home-directory checkbox is there exactly when a system account is.
    EXPECT_EQ(out.find("name=\"deleteHome\"") != std::string::npos, !c.noSystemAccount);
    // The hidden op must directly follow the opening form tag, on the next line with four spaces
    // of indent.
    EXPECT_NE(out.find("<form method=\"post\" action=\"?page=body&amp;action=userAction\" class=\"fields\">"
                       "\n    <input type=\"hidden\" name=\"op\" value=\"DeleteUser\">"),
              std::string::npos);
  }
}

// Renders the node list with one row, then the empty note, then the add and delete forms together.
TEST_F(UserTemplates, TheNodeListAndForms) {
  Web::PageTemplate tmpl = body();
  tmpl.set("SHOWLISTNODE", "1");
  tmpl.set("USERISADMIN", "1");
  // NONODE is "0" here, so the table is shown.
  tmpl.set("NONODE", "0");
  Web::TemplateValues node;
  // The name holds angle brackets and a colon. They are escaped in the cell and the hidden value,
  // and percent-encoded as %3C, %3E and %3A in the delete link.
  node.set("Node", "n<1>:4000");
  node.set("Connection", "vq");
  node.set("Status", "running");
  tmpl.setLoop("NODES", {node});
  std::string out = tmpl.output();
  EXPECT_EQ(out.find("TMPL_"), std::string::npos);
  for (const char* piece :
       {"<td>n&lt;1&gt;:4000</td>", "name=\"nodeName\" value=\"n&lt;1&gt;:4000\"", "name=\"status\" value=\"running\"",
        "name=\"op\" value=\"Enable_Disable\"", "action=nodeAction&amp;op=Del&amp;nodeName=n%3C1%3E%3A4000\">Delete</a>",
        "action=nodeAction&amp;op=Add\">Add a node</a>"})
    EXPECT_NE(out.find(piece), std::string::npos) << piece;

  // With NONODE at "1", the note replaces the table.
  Web::PageTemplate empty = body();
  empty.set("SHOWLISTNODE", "1");
  empty.set("NONODE", "1");
  out = empty.output();
  EXPECT_NE(out.find("This server has no nodes."), std::string::npos);
  EXPECT_EQ(out.find("<table class=\"list nodes\">"), std::string::npos);

  // Both form flags are set at once. The pieces of each form must appear, with the delete form's
  // hidden nodeName taken from nodeName.
  Web::PageTemplate forms = body();
  forms.set("SHOWNODEADDFORM", "1");
  forms.set("SHOWNODEDELFORM", "1");
  forms.set("nodeName", "n1:4000");
  out = forms.output();
  for (const char* piece : {"action=\"?page=body&amp;action=nodeAdd\"", "name=\"NodeHostName\"", "name=\"nodePort\"",
                            "name=\"ConnectionTypeNode\"", "name=\"op\" value=\"DeleteNode\"",
                            "<input type=\"hidden\" name=\"nodeName\" value=\"n1:4000\">"})
    EXPECT_NE(out.find(piece), std::string::npos) << piece;
}

// The host's ampersand is percent-encoded to %26 as the vqserver value, while the link's own
// separators are written &amp;.
TEST_F(UserTemplates, TheServerPageLinksToUsersAndNodes) {
  Web::PageTemplate tmpl = body();
  tmpl.set("SHOWSINGLESERVER", "1");
  tmpl.set("vqserver.host", "vq&1.example.test");
  tmpl.set("vqserver.loggedIn", "vqadmin");
  const std::string out = tmpl.output();
  EXPECT_NE(out.find("href=\"?page=body&amp;action=userList&amp;vqserver=vq%261.example.test\">Users</a>"),
            std::string::npos);
  EXPECT_NE(out.find("href=\"?page=body&amp;action=nodeList&amp;vqserver=vq%261.example.test\">Nodes</a>"),
            std::string::npos);
}

// The test stops with kNodeMissing when testsupport::hasNode() is false. Each key maps to its
// shown text, and the part after "-- separator --" fills in the name. For example, "add.users.ok--
// separator --ann" gives "User ann was added."
TEST_F(UserTemplates, UserAndNodeMessagesHaveTexts) {
  ASSERT_TRUE(testsupport::hasNode()) << testsupport::kNodeMissing;
  const std::string html = body().output();
  testsupport::expectMessageTexts(html, {
      {"add.users.ok-- separator --ann", "User ann was added."},
      {"add.users.password", "A password has 1 to 128 bytes and no double quotes or control characters: nothing was sent."},
      {"delete.users.yourself", "You cannot delete the account you are logged in to the server with."},
      {"enable.users.none.already-- separator --bob", "User bob is enabled already."},
      {"enable.disable.users.ok-- separator --erin enabled", "Done: erin enabled."},
      {"enable.disable.users.none",
       "Nothing to do: the server's user database is off, or the user is neither enabled nor disabled."},
      {"modify.users.system.ok-- separator --ann", "The password of ann was changed, on the system too."},
      {"modify.users.username", "Name the user whose password is to change."},
      {"operation.no.reply", "The server did not say whether the operation was done: look at the list."},
      {"nodes.privileges", "Only an administrator of the server can start and stop nodes."},
      {"start.nodes.already.running-- separator --n1", "Node n1 is running already."},
      {"del.nodes.none.is.restrictions-- separator --n1", "Node n1 is named in profile rules: it was not deleted."},
      {"last.operation.failed", "The server refused the operation."},
  });
}

// Each icon the list rows name must exist under images/shared in the source tree and start with
// the six-byte GIF89a signature.
TEST(UserImages, TheUserIconsAreShippedAsGifs) {
  for (const char* name : {"user.gif", "user_disabled.gif"}) {
    std::ifstream file(std::string(VIVEREZID_SOURCE_DIR) + "/images/shared/" + name, std::ios::binary);
    ASSERT_TRUE(file) << name;
    // The buffer starts as six NULs, so a file shorter than six bytes leaves NULs behind and fails
    // the comparison.
    std::string head(6, '\0');
    file.read(head.data(), 6);
    EXPECT_EQ(head, "GIF89a") << name;
  }
}

}  // namespace
