// The shipped templates of the profile rules editor, the configuration
// editor and the node configuration page: one panel per rule group, one
// widget per style, the boxes' messages shown once unescaped, and the
// texts of the editors' messages.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pages/ConfigurationEditor.h"
#include "pages/ConfigurationWidgets.h"
#include "tests/support/CgiRunner.h"
#include "tests/support/PageScripts.h"
#include "tests/support/ShippedPages.h"

namespace {

using testsupport::occurrences;

Web::TemplateLoop names(const char* field, const std::vector<std::string>& values) {
  Web::TemplateLoop rows;
  for (const std::string& value : values) {
    Web::TemplateValues row;
    row.set(field, value);
    rows.push_back(std::move(row));
  }
  return rows;
}

class EditorTemplates : public testsupport::ShippedPagesTest {
 protected:
  static Web::PageTemplate profiles(const std::string& user, bool system) {
    Web::PageTemplate tmpl = page("body");
    tmpl.set("CONFVQPROFILESFORM", "1");
    tmpl.set("SHOWPROFILESENABLED", "1");
    tmpl.set("PROFILES_USERNAME", user);
    if (system) tmpl.set("SYSTEM_PROFILE", "yes");
    tmpl.setLoop("SESS_AL", names("allowed_sessions", {"unix-kde"}));
    tmpl.setLoop("SESS_DEN", names("denied_sessions", {"win<dows>"}));
    tmpl.setLoop("SERV_DEN", names("denied_services", {"printers"}));
    tmpl.setLoop("NODE_AL", names("allowed_nodes", {"node1.example:4000"}));
    tmpl.setLoop("FEAT_DEN", names("denied_features", {"bandwidth/256k"}));
    tmpl.set("old_allowed_sessions", "unix-kde");
    tmpl.set("old_denied_sessions", "win<dows>");
    tmpl.set("server", "1");
    tmpl.set("old_allowed_features", "server");
    tmpl.set("DEFAULT_SCRIPT", "/opt/a's.sh");
    tmpl.set("DEFAULT_SCRIPT_PATH", "/opt/a's.sh");
    Web::TemplateLoop bandwidths;
    for (const char* value : {"unlimited", "256k"}) {
      Web::TemplateValues row;
      row.set("bandwidthValue", value);
      row.set("bandwidthSelected", std::string(value) == "256k" ? 1 : 0);
      bandwidths.push_back(std::move(row));
    }
    tmpl.setLoop("BANDWIDTH_OPTIONS", std::move(bandwidths));
    return tmpl;
  }
};

TEST_F(EditorTemplates, TheProfileEditorHasAPanelPerGroup) {
  std::string out = profiles("o'neil", false).output();
  EXPECT_EQ(out.find("TMPL_"), std::string::npos);
  for (const char* group : {"sessions", "script", "services", "nodes", "features", "all"})
    EXPECT_EQ(occurrences(out, std::string("name=\"Configuration_Group\" value=\"") + group + "\""), 1u) << group;
  for (const char* piece :
       {"<h1>Profile rules of user o&#39;neil on", "<input type=\"hidden\" name=\"userName\" value=\"o&#39;neil\">",
        "data-flip=\"sessionsToModify\" value=\"win&lt;dows&gt;\"", "data-flip=\"nodesToModify\" value=\"node1.example:4000\"",
        "name=\"old_denied_sessions\" value=\"win&lt;dows&gt;\"", "name=\"scriptToModify\" value=\"/opt/a&#39;s.sh\"",
        "value=\"server\" checked>", "<option value=\"256k\" selected>", "<input type=\"hidden\" name=\"op\" value=\"delete\">",
        "<form method=\"post\" action=\"?page=body&amp;action=confVQProfiles\""})
    EXPECT_NE(out.find(piece), std::string::npos) << piece;
  EXPECT_EQ(occurrences(out, " checked>"), 1u);

  // The system profile is posted without a name; a page that may not be
  // changed offers no form.
  out = profiles("System", true).output();
  EXPECT_NE(out.find("<h1>Profile rules of the system (System) on"), std::string::npos);
  EXPECT_EQ(occurrences(out, "<input type=\"hidden\" name=\"userName\" value=\"\">"), 2u);
  Web::PageTemplate closed = profiles("ann", false);
  closed.set("SHOWPROFILESENABLED", "0");
  out = closed.output();
  EXPECT_NE(out.find("id=\"vz-profiles\""), std::string::npos);
  EXPECT_EQ(out.find("<form"), std::string::npos);
}

TEST_F(EditorTemplates, TheProfileFormSendsTheTickedNamesOfEachGroup) {
  ASSERT_TRUE(testsupport::hasNode()) << testsupport::kNodeMissing;
  const std::string out = profiles("ann", false).output();
  const std::size_t at = out.find("var form = document.getElementById('vz-profile-form');");
  ASSERT_NE(at, std::string::npos);
  const std::size_t start = out.rfind("<script>", at) + 8, end = out.find("</script>", at);
  // A form whose boxes are ticked as a person would tick them.
  const std::string program =
      "var ticked = {sessionsToModify: ['win<dows>', 'unix-kde'], servicesToModify: [], nodesToModify: ['n:1']};\n"
      "var form = {elements: {sessionsToModify: {}, servicesToModify: {}, nodesToModify: {}},\n"
      "  addEventListener: function (name, f) { this.submit = f; },\n"
      "  querySelectorAll: function (selector) {\n"
      "    var field = /data-flip=\"([^\"]*)\"/.exec(selector)[1];\n"
      "    return ticked[field].map(function (v) { return {value: v}; }); } };\n"
      "var document = {getElementById: function () { return form; }};\n" +
      out.substr(start, end - start) +
      "\nform.submit();\n"
      "process.stdout.write(JSON.stringify([form.elements.sessionsToModify.value,\n"
      "  form.elements.servicesToModify.value, form.elements.nodesToModify.value]));\n";
  testsupport::TestTree tree;
  tree.writeFile("form.js", program);
  const testsupport::RunResult run = testsupport::runProgram({"/usr/bin/env", "node", tree.path("form.js")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(nlohmann::json::parse(run.out), nlohmann::json::parse(R"(["win<dows>,unix-kde", "", "n:1"])"));
}

TEST_F(EditorTemplates, TheConfigurationEditorHasOneWidgetPerStyle) {
  struct Key {
    const char* name;
    const char* style;
    const char* value;
  };
  const Key keys[] = {
      {"Motd", "string", "Hi <b>"},           {"Limit", "integer(0,10)", "3"},
      {"Level", "list(error,info)", "info"},  {"UserDB", "truefalse", "1"},
      {"Shadow", "yesno", "no"},              {"Guests", "enabledisable", "maybe"},
      {"Agent", "vquser", ""},                {"Admins", "vqusers", "bob"},
      {"Auditors", "vqusers", ""},
      {"Version", "readonly", "3.5.0-4"},     {"Colour", "colour", "red"},
  };
  Web::TemplateLoop rows;
  for (const Key& key : keys) {
    Web::TemplateValues row;
    row.set("confName", key.name);
    row.set("noInputValue", key.value);
    Pages::addWidget(row, key.name, key.style, key.value, {"alice", "bob"});
    rows.push_back(std::move(row));
  }
  Web::TemplateLoop boxes;
  Actions::setConfigurationData(boxes, std::move(rows), "General", "General",
                                "general.error-- separator --Motd: it <failed>'<br>Level: too");
  Actions::setConfigurationData(boxes, {}, "Agent", "General", "modify.configuration.ok");
  Web::PageTemplate tmpl = page("body");
  tmpl.set("SHOWCONFIGURATIONVQSERVERFORM", "1");
  tmpl.set("isAdmin", "1");
  tmpl.set("CAN_RESTORE_DEFAULT", "yes");
  tmpl.setLoop("CONFIGURATION_LIST", std::move(boxes));
  const std::string out = tmpl.output();
  EXPECT_EQ(out.find("TMPL_"), std::string::npos);
  for (const char* piece :
       {"<input name=\"Motd\" value=\"Hi &lt;b&gt;\" size=\"20\">", "<input inputmode=\"numeric\" name=\"Limit\" value=\"3\"",
        "<option value=\"info\" selected>info</option>", "name=\"UserDB\" value=\"1\" checked>",
        "name=\"Shadow\" value=\"0\" checked>", "<option value=\"\" selected>(none)</option>",
        "<select multiple name=\"listAdmins\" size=\"5\"><option value=\"\">(nobody)</option>"
        "<option value=\"all\">all</option>",
        "<option value=\"bob\" selected>bob</option>",
        "<select multiple name=\"listAuditors\" size=\"5\"><option value=\"\" selected>(nobody)</option>",
        "\n3.5.0-4\n", "<input type=\"hidden\" name=\"result\" value=\"Motd;Limit;Level;UserDB;Shadow;"
        "Guests;Agent;Admins;Auditors;Colour;\">", "data-restore value=\"Admins\"", "name=\"op\" value=\"confRestoredefualt\""})
    EXPECT_NE(out.find(piece), std::string::npos) << piece;
  // No state of "maybe" is ticked; read-only and unknown styles have no
  // restore box; a box without keys has no buttons.
  EXPECT_EQ(occurrences(out, "name=\"Guests\" value=\"1\">"), 1u);
  EXPECT_EQ(occurrences(out, "name=\"Guests\" value=\"0\">"), 1u);
  EXPECT_EQ(out.find("data-restore value=\"Version\""), std::string::npos);
  EXPECT_EQ(out.find("data-restore value=\"Colour\""), std::string::npos);
  EXPECT_EQ(occurrences(out, "name=\"op\" value=\"confSave\""), 1u);
  EXPECT_EQ(out.find("type=\"number\""), std::string::npos);

  ASSERT_TRUE(testsupport::hasNode()) << testsupport::kNodeMissing;
  // The message shows in its own box, unescaped once, one entry a line.
  const nlohmann::json shown = testsupport::runPageScripts(
      out, "[elements['vz-config-message-General'].textContent, elements['vz-config-message-Agent'] === undefined]");
  EXPECT_EQ(shown, nlohmann::json::parse(
                       R"(["These keys were not changed:\nMotd: it <failed>'\nLevel: too", true])"));
}

TEST_F(EditorTemplates, TheNodeConfigurationPageIsReadOnly) {
  Web::TemplateLoop boxes;
  for (const char* group : {"General", "Command"}) {
    Web::TemplateValues box;
    box.set("confTypeBox", group);
    if (std::string(group) == "General") {
      Web::TemplateValues row;
      row.set("confName", "NodeLogLevel");
      row.set("confValue", "<warning>");
      row.set("confDesc", "Guest: Access");
      row.set("confImage", "icon_confGeneral.gif");
      box.setLoop("confDataList", {row});
    }
    boxes.push_back(std::move(box));
  }
  Web::PageTemplate tmpl = page("body");
  tmpl.set("SHOWCONFIGURATIONVQNODEFORM", "1");
  tmpl.set("VQSERVERNAME", "vq1");
  tmpl.setLoop("CONFIGURATION_LIST", std::move(boxes));
  const std::string out = tmpl.output();
  for (const char* piece : {"<h1>Configuration of the nodes of vq1</h1>", "<td>&lt;warning&gt;</td>",
                            "<td>Guest: Access</td>", "/viverezid/images/shared/icon_confGeneral.gif",
                            "<h2>Command</h2>\n\n    <p class=\"muted\">No keys.</p>"})
    EXPECT_NE(out.find(piece), std::string::npos) << piece;
  EXPECT_EQ(out.find("<form"), std::string::npos);
  EXPECT_EQ(out.find("<input"), std::string::npos);
}

TEST_F(EditorTemplates, TheServerPageAndTheUserPageLinkToTheEditors) {
  Web::PageTemplate server = page("body");
  server.set("SHOWSINGLESERVER", "1");
  server.set("vqserver.loggedIn", "1");
  server.set("vqserver.host", "vq&1");
  std::string out = server.output();
  for (const char* action : {"confVQServer", "confVQNode", "confVQProfiles"})
    EXPECT_NE(out.find(std::string("href=\"?page=body&amp;action=") + action + "&amp;vqserver=vq%261\""),
              std::string::npos)
        << action;
  Web::PageTemplate user = page("body");
  user.set("SHOWSINGLEUSER", "1");
  user.set("USERISADMIN", "1");
  user.set("USER_RESTRICTION", "1");
  Web::TemplateValues row;
  row.set("USERNAME", "o'neil");
  user.setLoop("USER", {row});
  out = user.output();
  EXPECT_NE(out.find("href=\"?page=body&amp;action=userAction&amp;op=confProfiles&amp;userName=o%27neil\">Change the "
                     "profile rules</a>"),
            std::string::npos);
}

TEST_F(EditorTemplates, EditorMessagesHaveTexts) {
  ASSERT_TRUE(testsupport::hasNode()) << testsupport::kNodeMissing;
  const std::string html = page("body").output();
  testsupport::expectMessageTexts(html, {
      {"modify.configuration.ok", "The changes were saved."},
      {"modify.configuration.unchanged", "Nothing was saved: every value is the one in force."},
      {"modify.configuration.value.invalid-- separator --Motd",
       "The value of Motd holds a double quote or a control character: nothing was sent."},
      {"operation.line.too.long-- separator --Motd", "The value of Motd is too long to send to the server: nothing was sent."},
      {"operation.line.too.long", "This is too long to send to the server: nothing was sent."},
      {"restore.configuration.version.one", "A version 1 server has no default values: nothing was restored."},
      {"restrictions.not.enabled.on.server", "A version 1 server has no profile rules."},
      {"last.operation.failed", "The server refused the operation."},
      {"Profile for user ann has been updated", "Profile for user ann has been updated."},
      {"System profile has been deleted", "System profile has been deleted."},
      {"Operation Completed", "Nothing was changed: the rules are the ones in force."},
      {"Operation Failed", "Not every rule was changed; the reason follows."},
      {"Profile for user ann has been updated twice", "Profile for user ann has been updated twice"},
  });
}

}  // namespace
