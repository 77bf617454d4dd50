// The profile rules editor through the real executable, the test
// templates and the stand-in server (its default rules: alice's of every
// kind, carol's and the system's): a save of each group and of all sends
// exactly the rules that change, an unchanged save sends nothing, the
// profile delete, the system profile under its names, failures and
// refusals, and the pages of a server without profiles. Every connection
// logs out of the server and so ends its pool.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/CgiRunner.h"
#include "tests/support/ConnectedConsole.h"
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

// The rule changes among the lines the server received.
Names ruleChanges(const std::string& sent) {
  // ruleadd lines come before ruledel lines whatever order they were sent in, and each kind keeps
  // its sending order.
  Names lines = testsupport::commandLines(sent, "ruleadd");
  for (const std::string& line : testsupport::commandLines(sent, "ruledel")) lines.push_back(line);
  return lines;
}

// Gives the exact line the server receives, trailing space included. For example, ("alice",
// "session", "windows", "yes") gives `ruleadd --user="alice" --session="windows" --value="yes" `.
std::string ruleadd(const std::string& user, const std::string& kind, const std::string& name,
                    const std::string& value) {
  return "ruleadd --user=\"" + user + "\" --" + kind + "=\"" + name + "\" --value=\"" + value + "\" ";
}

class ProfileEditor : public testsupport::StandinPageTest {
 protected:
  // Every test starts already connected with the default account, unless it connects again itself.
  void SetUp() override {
    StandinPageTest::SetUp();
    connect();
  }

  // The form the editor's page posts for user: the old lists and script
  // as the page shows them, then the fields of more (which win).
  std::string form(const std::string& user, const std::string& more) {
    // The page is fetched first so the form carries the old lists exactly as the editor shows
    // them.
    const TemplateDump page = console->get("action=confVQProfiles&userName=" + formValue(user));
    std::string body = "userName=" + formValue(user);
    for (const char* name : {"old_allowed_sessions", "old_denied_sessions", "old_allowed_services",
                             "old_denied_services", "old_allowed_nodes", "old_denied_nodes",
                             "old_allowed_features", "old_denied_features"})
      body += std::string("&") + name + "=" + formValue(page.var(name).value_or(""));
    // The script field starts as the page's current path, so a save that leaves it out of more
    // changes no script.
    body += "&scriptToModify=" + formValue(page.var("DEFAULT_SCRIPT_PATH").value_or(""));
    body += "&featuresToModify=" + formValue(page.var("old_allowed_features").value_or(""));
    std::string bandwidth;
    // The bandwidth field takes the option marked selected, and stays empty when none is.
    for (const TemplateDump& option : page.loops.at("BANDWIDTH_OPTIONS"))
      if (option.var("bandwidthSelected") == "1") bandwidth = option.var("bandwidthValue").value_or("");
    body += "&bandwidthModifiedValue=" + formValue(bandwidth);
    // Lines caused by the page fetch are dropped here, so the next read after the post sees only
    // the save's lines.
    sent.fresh();
    return body + "&" + more;
  }

  TemplateDump save(const std::string& user, const std::string& group, const std::string& more = "") {
    return console->post("action=confVQProfiles", form(user, "op=confSave&Configuration_Group=" + group + "&" + more));
  }

  // Reads the rules file the test server keeps for localhost on port 22.
  std::string rulesOnServer() { return tree.readFile(testsupport::standinFile("localhost", "22", "rules")); }
};

// Viewing shows each group's rules. For example, old_allowed_nodes writes "node1.example/4000"
// where the rows show "node1.example:4000". The clipboard choices not in force are listed as
// old_denied_features. Viewing sends no rule change.
TEST_F(ProfileEditor, ThePageShowsTheProfileGroupByGroup) {
  TemplateDump page = console->get("action=confVQProfiles&userName=alice");
  EXPECT_EQ(page.var("CONFVQPROFILESFORM"), "1");
  EXPECT_EQ(page.var("SHOWPROFILESENABLED"), "1");
  EXPECT_EQ(page.var("PROFILES_USERNAME"), "alice");
  EXPECT_EQ(page.var("SYSTEM_PROFILE"), std::nullopt);
  EXPECT_EQ(rowsOf(page, "NODE_AL", {"allowed_nodes"}), Names{"node1.example:4000"});
  EXPECT_EQ(rowsOf(page, "NODE_DEN", {"denied_nodes"}), Names{"node2.example:4000"});
  EXPECT_EQ(rowsOf(page, "SESS_AL", {"allowed_sessions"}), Names{"unix-kde"});
  EXPECT_EQ(rowsOf(page, "SESS_DEN", {"denied_sessions"}), Names{"windows"});
  // A group with rules shows what they say, nothing more.
  EXPECT_EQ(rowsOf(page, "SERV_AL", {"allowed_services"}), Names{});
  EXPECT_EQ(rowsOf(page, "SERV_DEN", {"denied_services"}), Names{"printers"});
  EXPECT_EQ(rowsOf(page, "FEAT_DEN", {"denied_features"}), (Names{"client-clipboard", "bandwidth/256k"}));
  EXPECT_EQ(page.var("server"), "1");
  EXPECT_EQ(page.var("both"), std::nullopt);
  EXPECT_EQ(page.var("old_allowed_features"), "server");
  EXPECT_EQ(page.var("old_denied_features"), "client,none,both");
  EXPECT_EQ(page.var("bandwidth_feature_value"), "256kbps");
  EXPECT_EQ(page.var("DEFAULT_SCRIPT"), "/usr/local/bin/alice-startup.sh");
  EXPECT_EQ(page.var("old_allowed_nodes"), "node1.example/4000");
  EXPECT_EQ(ruleChanges(sent.fresh()), Names{});

  // Without any rule everything possible is allowed, both clipboards
  // included, and the page can flip any of it.
  page = console->get("action=confVQProfiles&userName=dave");
  EXPECT_EQ(page.var("both"), "1");
  EXPECT_EQ(page.var("old_denied_features"), "server,client,none");
  EXPECT_EQ(page.var("bandwidth_feature_value"), "unlimited");
  EXPECT_EQ(rowsOf(page, "BANDWIDTH_OPTIONS", {"bandwidthValue", "bandwidthSelected"}).front(), "unlimited 1");
  EXPECT_EQ(page.var("DEFAULT_SCRIPT"), "no script");
  EXPECT_EQ(page.var("old_allowed_services"), "shares,printers,media");
  EXPECT_EQ(rowsOf(page, "NODE_AL", {"allowed_nodes"}),
            (Names{"node1.example:4000", "node2.example:4000", "node3.example:22"}));
  EXPECT_EQ(rowsOf(page, "FEAT_AL", {"allowed_features"}), (Names{"clipboard", "bandwidth"}));
}

// The rows run one after another against the same server, so each starts from what the previous
// left. Traced examples: "both" sends client-clipboard yes, and "unlimited" sends bandwidth 0.
// "none" with 1m sends bandwidth and then both clipboards as no. A save that sends nothing reports
// "Operation Completed", any other "Profile for user alice has been updated". The page read at the
// end shows the sum of all rows.
TEST_F(ProfileEditor, ASaveOfEachGroupSendsExactlyItsChange) {
  struct Case {
    const char* group;
    std::string fields;
    Names sent;
  };
  const Case cases[] = {
      {"sessions", "sessionsToModify=windows", {ruleadd("alice", "session", "windows", "yes")}},
      {"script", "scriptToModify=%2Fopt%2Fnew.sh", {ruleadd("alice", "session", "unix-script", "/opt/new.sh")}},
      {"services", "servicesToModify=printers", {ruleadd("alice", "service", "printers", "yes")}},
      {"nodes", "nodesToModify=node1.example:4000", {ruleadd("alice", "node", "node1.example:4000", "no")}},
      {"features", "featuresToModify=both", {ruleadd("alice", "feature", "client-clipboard", "yes")}},
      {"features", "bandwidthModifiedValue=unlimited", {ruleadd("alice", "feature", "bandwidth", "0")}},
      {"features", "featuresToModify=none&bandwidthModifiedValue=1m",
       {ruleadd("alice", "feature", "bandwidth", "1m"), ruleadd("alice", "feature", "server-clipboard", "no"),
        ruleadd("alice", "feature", "client-clipboard", "no")}},
      {"all", "sessionsToModify=unix-kde", {ruleadd("alice", "session", "unix-kde", "no")}},
      // Only the group saved: the other fields are not looked at.
      {"services", "sessionsToModify=windows&featuresToModify=none", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.group) + " " + c.fields);
    const TemplateDump page = save("alice", c.group, c.fields);
    EXPECT_EQ(ruleChanges(sent.fresh()), c.sent);
    EXPECT_EQ(page.var("OPERATIONMESSAGE"),
              c.sent.empty() ? "Operation Completed" : "Profile for user alice has been updated");
    EXPECT_EQ(page.var("SERVEROPERATIONMESSAGE"), std::nullopt);
  }
  // The page shows the profile as the server has it now.
  const TemplateDump page = console->get("action=confVQProfiles&userName=alice");
  EXPECT_EQ(rowsOf(page, "SESS_AL", {"allowed_sessions"}), Names{"windows"});
  EXPECT_EQ(rowsOf(page, "SESS_DEN", {"denied_sessions"}), Names{"unix-kde"});
  EXPECT_EQ(page.var("none"), "1");
  EXPECT_EQ(page.var("bandwidth_feature_value"), "1mbps");
  EXPECT_EQ(page.var("DEFAULT_SCRIPT"), "/opt/new.sh");
}

TEST_F(ProfileEditor, AnUnchangedSaveSendsNothing) {
  // The empty user name is the system profile. Saving every group with the page's own form must
  // send nothing for each user.
  for (const char* user : {"alice", "dave", ""}) {
    SCOPED_TRACE(user);
    const TemplateDump page = save(user, "all");
    EXPECT_EQ(ruleChanges(sent.fresh()), Names{});
    EXPECT_EQ(page.var("OPERATIONMESSAGE"), "Operation Completed");
  }
  // A profile without rules: the page's lists are everything possible, so a
  // name flips from them.
  const TemplateDump page = save("dave", "sessions", "sessionsToModify=vnc");
  EXPECT_EQ(ruleChanges(sent.fresh()), Names{ruleadd("dave", "session", "vnc", "no")});
  EXPECT_EQ(rowsOf(page, "SESS_DEN", {"denied_sessions"}), Names{"vnc"});
}

TEST_F(ProfileEditor, TheScriptIsRemovedOnlyWhenTheFieldIsEmptied) {
  // The form carries the page's own path, so nothing changes.
  save("alice", "script", "");  // the page's own path, unchanged
  EXPECT_EQ(ruleChanges(sent.fresh()), Names{});
  // A bare post with no scriptToModify field at all must not remove the script either.
  console->post("action=confVQProfiles", "op=confSave&Configuration_Group=script&userName=alice");
  EXPECT_EQ(ruleChanges(sent.fresh()), Names{});
  // Only an explicitly empty field removes the script, sent as unix-script with value 0.
  const TemplateDump page = save("alice", "script", "scriptToModify=");
  EXPECT_EQ(ruleChanges(sent.fresh()), Names{ruleadd("alice", "session", "unix-script", "0")});
  EXPECT_EQ(page.var("DEFAULT_SCRIPT"), "no script");
  EXPECT_EQ(page.var("DEFAULT_SCRIPT_PATH"), "");
}

// Deletion sends one ruledel naming only the user. Afterwards the page shows a profile without
// rules, everything allowed, and the server's rules file has no line starting "alice|".
TEST_F(ProfileEditor, DeletingAProfile) {
  TemplateDump page = console->post("action=confVQProfiles", "op=delete&userName=alice");
  EXPECT_EQ(ruleChanges(sent.fresh()), Names{"ruledel --user=\"alice\" "});
  EXPECT_EQ(page.var("OPERATIONMESSAGE"), "Profile for user alice has been deleted");
  EXPECT_EQ(page.var("both"), "1");
  EXPECT_EQ(page.var("old_allowed_sessions"), "windows,vnc,unix-shadow,unix-application,unix-kde,unix-gnome,unix-cde,"
                                              "unix-console,unix-desktop,unix-xdm,unix-default,unix-script");
  EXPECT_EQ(rulesOnServer().find("\nalice|"), std::string::npos);
  // The handler takes its fields from a GET as well.
  console->get("action=confVQProfiles&op=delete&userName=carol");
  EXPECT_EQ(ruleChanges(sent.fresh()), Names{"ruledel --user=\"carol\" "});
}

// Each name maps to "__system__" in the rule lines, while PROFILES_USERNAME shows the name as
// given, or "__system__" for an empty one. Each iteration denies shares and then allows it again,
// so the next name starts from the same rules.
TEST_F(ProfileEditor, TheSystemProfileUnderItsNames) {
  struct Case {
    std::string user;     // userName as the page gives it
    std::string more;     // further fields
    const char* shownAs;  // PROFILES_USERNAME
  };
  const Case cases[] = {
      {"", "", "__system__"},
      {"VQSystemUserProfileName", "currentUserName=System", "System"},
      {"VQ System", "", "VQ System"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    TemplateDump page = console->get("action=confVQProfiles&userName=" + formValue(c.user) + "&" + c.more);
    EXPECT_EQ(page.var("PROFILES_USERNAME"), c.shownAs);
    EXPECT_EQ(page.var("SYSTEM_PROFILE"), "yes");
    EXPECT_EQ(rowsOf(page, "SERV_AL", {"allowed_services"}), Names{"shares"});
    page = save(c.user, "services", "servicesToModify=shares&" + c.more);
    EXPECT_EQ(ruleChanges(sent.fresh()), Names{ruleadd("__system__", "service", "shares", "no")});
    EXPECT_EQ(page.var("OPERATIONMESSAGE"), "System profile has been updated");
    EXPECT_EQ(rowsOf(page, "SERV_DEN", {"denied_services"}), Names{"shares"});
    save(c.user, "services", "servicesToModify=shares");
    EXPECT_EQ(ruleChanges(sent.fresh()), Names{ruleadd("__system__", "service", "shares", "yes")});
  }
}

// The form's old lists are overridden so that "bogus" and "ghost.example:1" appear present. The
// bogus session and the ghost node fail, while printers succeeds and shows on the page. The
// server's quotes come back HTML-escaped as &#39;.
TEST_F(ProfileEditor, AFailedRuleFailsTheWholeSave) {
  // The first rule fails, the next ones are still sent; the outcome stays
  // a failure with every error text.
  TemplateDump page = save("alice", "all",
                           "old_allowed_sessions=unix-kde,bogus&sessionsToModify=bogus&"
                           "old_allowed_nodes=ghost.example/1&nodesToModify=ghost.example:1&"
                           "servicesToModify=printers");
  EXPECT_EQ(ruleChanges(sent.fresh()),
            (Names{ruleadd("alice", "session", "bogus", "no"), ruleadd("alice", "service", "printers", "yes"),
                   ruleadd("alice", "node", "ghost.example:1", "no")}));
  EXPECT_EQ(page.var("OPERATIONMESSAGE"), "Operation Failed");
  EXPECT_EQ(page.var("SERVEROPERATIONMESSAGE"),
            " ERROR: unknown session type &#39;bogus&#39;.<br> ERROR: unknown node &#39;ghost.example:1&#39;.<br>");
  EXPECT_EQ(rowsOf(page, "SERV_AL", {"allowed_services"}), Names{"printers"});

  // A rule that cannot be sent stops the save before anything is sent.
  page = save("alice", "all", "sessionsToModify=windows&scriptToModify=" + formValue("/opt/a\"b"));
  EXPECT_EQ(ruleChanges(sent.fresh()), Names{});
  EXPECT_EQ(page.var("OPERATIONMESSAGE"), "modify.configuration.value.invalid-- separator --unix-script");
  // A path of 5001 characters makes the line too long, again with nothing sent.
  page = save("alice", "all", "sessionsToModify=windows&scriptToModify=/" + std::string(5000, 'a'));
  EXPECT_EQ(ruleChanges(sent.fresh()), Names{});
  EXPECT_EQ(page.var("OPERATIONMESSAGE"), "operation.line.too.long-- separator --unix-script");
}

TEST_F(ProfileEditor, NothingIsSentWithoutProfiles) {
  // With profiles switched off on the server, neither rule changes nor a rulelist are sent, and
  // the page shows a warning.
  testsupport::setStandinConfigValue(tree, "localhost", "EnableUserProfile", "0");
  TemplateDump page = save("alice", "all", "sessionsToModify=windows");
  EXPECT_EQ(ruleChanges(sent.fresh()), Names{});
  page = console->post("action=confVQProfiles", "op=delete&userName=alice");
  const std::string lines = sent.fresh();
  EXPECT_EQ(ruleChanges(lines), Names{});
  EXPECT_EQ(testsupport::commandLines(lines, "rulelist"), Names{});
  EXPECT_EQ(page.var("ERRORMESSAGE"), "Profiles are not enabled on this server.");
  EXPECT_EQ(page.var("SHOWWARNINGPAGE"), "1");
  EXPECT_EQ(page.var("PAGEFOCUS"), "profiles");
  EXPECT_EQ(page.var("SHOWPROFILESENABLED"), "0");
  EXPECT_EQ(page.var("OPERATIONMESSAGE"), std::nullopt);
  console->logout();

  // The version file is changed and a new connection made; a server at this version sends nothing
  // at all for the save.
  tree.writeFile(testsupport::standinFile("localhost", "22", "version"), "Version 1.5.0\n");
  connect();
  page = console->post("action=confVQProfiles", form("alice", "op=confSave&Configuration_Group=all"));
  EXPECT_EQ(sent.fresh(), "");
  EXPECT_EQ(page.var("OPERATIONMESSAGE"), "restrictions.not.enabled.on.server");
  EXPECT_EQ(page.var("ERRORMESSAGE"), "Profiles are not supported from this server.");
  EXPECT_EQ(page.var("SHOWPROFILESENABLED"), "0");
  EXPECT_EQ(page.var("CONFVQPROFILESFORM"), "1");
}

// A user-level account still sends the rule. The server refuses it, and the page shows the failure
// together with the administrator warning.
TEST_F(ProfileEditor, AUserLevelAccountSeesAWarningAndTheServerRefusesItsRules) {
  connect("alice", "alice123");
  TemplateDump page = console->post("action=confVQProfiles",
                                    "op=confSave&Configuration_Group=sessions&userName=alice&"
                                    "old_denied_sessions=windows&sessionsToModify=windows");
  EXPECT_EQ(ruleChanges(sent.fresh()), Names{ruleadd("alice", "session", "windows", "yes")});
  EXPECT_EQ(page.var("OPERATIONMESSAGE"), "Operation Failed");
  EXPECT_EQ(page.var("SERVEROPERATIONMESSAGE"), " ERROR: permission denied: administrator level required.<br>");
  EXPECT_EQ(page.var("ERRORMESSAGE"), "Only administrators can access this information");
  EXPECT_EQ(page.var("SHOWPROFILESENABLED"), "0");
}

TEST_F(ProfileEditor, TheUserOperationsAndAServerNotLoggedIn) {
  // The user operations route opens the same editor for carol.
  TemplateDump page = console->get("action=userAction&op=confProfiles&userName=carol");
  EXPECT_EQ(page.var("SHOWUSERACTION"), "1");
  EXPECT_EQ(page.var("CONFVQPROFILESFORM"), "1");
  EXPECT_EQ(page.var("PROFILES_USERNAME"), "carol");
  EXPECT_EQ(rowsOf(page, "SESS_AL", {"allowed_sessions"}), Names{"unix-gnome"});
  // A refused listing is a warning on this road too, never rules.
  page = console->get("action=userAction&op=confProfiles&userName=ghost");
  EXPECT_EQ(page.var("ERRORMESSAGE"), "ERROR: unknown user 'ghost'");
  EXPECT_EQ(page.var("SHOWPROFILESENABLED"), "0");
  EXPECT_EQ(rowsOf(page, "NODE_DEN", {"denied_nodes"}), Names{});

  console->logout();
  sent.fresh();
  // After logout, the post shows the single-server page instead of the editor, and nothing reaches
  // the server.
  page = console->post("action=confVQProfiles&vqserver=localhost",
                       "op=confSave&Configuration_Group=sessions&userName=alice&old_denied_sessions=windows&"
                       "sessionsToModify=windows");
  EXPECT_EQ(page.var("SHOWSINGLESERVER"), "1");
  EXPECT_EQ(page.var("CONFVQPROFILESFORM"), std::nullopt);
  EXPECT_EQ(sent.fresh(), "");
}

}  // namespace
