// The server configuration editor and the node configuration page through
// the real executable, the test templates and the stand-in server (its
// default keys of every group and style, and a few keys of our own): the
// widget of every style, a save that sends only the changed key, what a
// save never sends, restoring defaults (a key with one, one without, one
// whose default is empty, a version 1 server), failures and refusals, and
// the node page's boxes. Every connection logs out of the server and so
// ends its pool.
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
#include "tests/support/StandinDialogue.h"
#include "tests/support/StandinServers.h"
#include "tests/support/StandinPageTest.h"
#include "tests/support/TemplateDump.h"

namespace {

using testsupport::ConnectedConsole;
using testsupport::formValue;
using testsupport::TemplateDump;
using testsupport::TestTree;
using Names = std::vector<std::string>;

// Keys of our own beside the server's default ones: the styles its seed
// lacks, keys without a default, one without a group, one whose name
// begins with "list" and a user list that names nobody.
const char* const kMoreKeys =
    "Motd|string|(none)|Hello|Greeting shown at login\n"
    "Banner||(none)|Hi|General: Banner of the login page\n"
    "Fingerprint|readonly()|ab:cd|ab:cd|General: Fingerprint of the host key\n"
    "DisplayRetries|integer()|3|3|Session: Tries to find a free display\n"
    "Colour|colour|red|red|General: Colour of the login page\n"
    "listMode|list(a,b)|a|a|General: How lists are kept\n"
    "Auditors|vqusers|||General: Users who read the session logs\n";

// The lines of sent that set a key.
Names setLines(const std::string& sent) {
  Names lines;
  for (const std::string& line : testsupport::commandLines(sent, "configure"))
    if (line.find("setkeyvalue") != std::string::npos) lines.push_back(line);
  return lines;
}

std::string setLine(const std::string& key, const std::string& value) {
  return "configure --action=\"setkeyvalue\" --key=\"" + key + "\" --value=\"" + value + "\" ";
}

std::string defaultLine(const std::string& key) {
  return "configure --action=\"getdefaultkeyvalue\" --key=\"" + key + "\" ";
}

// The boxes of a page by group, and its key rows by key name.
const TemplateDump& boxOf(const TemplateDump& page, const std::string& group) {
  for (const TemplateDump& box : page.loops.at("CONFIGURATION_LIST"))
    if (box.var("confTypeBox") == group) return box;
  throw std::runtime_error("no box " + group);
}
std::map<std::string, TemplateDump> keyRows(const TemplateDump& page) {
  std::map<std::string, TemplateDump> rows;
  for (const TemplateDump& box : page.loops.at("CONFIGURATION_LIST"))
    for (const TemplateDump& row : box.loops.at("confDataList")) rows[*row.var("confName")] = row;
  return rows;
}
Names boxNames(const TemplateDump& page) {
  return testsupport::rowsOf(page, "CONFIGURATION_LIST", {"confTypeBox"});
}
Names keysOf(const TemplateDump& box) {
  Names keys;
  for (const TemplateDump& row : box.loops.at("confDataList")) keys.push_back(*row.var("confName"));
  return keys;
}
Names optionsOf(const TemplateDump& row) {
  Names options;
  for (const TemplateDump& option : row.loops.at("confOptionList"))
    options.push_back(*option.var("optValue") + (option.var("optSelected") == "1" ? "*" : ""));
  return options;
}

class ConfigurationEditor : public testsupport::StandinPageTest {
 protected:
  void SetUp() override {
    StandinPageTest::SetUp();
    connect();
    const std::string file = testsupport::standinFile("localhost", "22", "configuration");
    tree.writeFile(file, tree.readFile(file) + kMoreKeys);
  }

  // A post of one box: op, the key names of result and the fields.
  TemplateDump post(const std::string& op, const std::string& group, const std::string& result,
                    const std::string& fields = "") {
    sent.fresh();
    return console->post("action=confVQServer", "op=" + op + "&confTypeBox=" + formValue(group) +
                                                    "&result=" + formValue(result) + "&" + fields);
  }
};

TEST_F(ConfigurationEditor, EveryStyleHasItsWidgetInItsGroupsBox) {
  const TemplateDump page = console->get("action=confVQServer");
  EXPECT_EQ(testsupport::commandLines(sent.fresh(), "configure"),
            (Names{"configure --action=\"listkeys\" ", "configure --action=\"listkeyvalues\" ",
                   "configure --action=\"listkeydescriptions\" "}));
  EXPECT_EQ(page.var("SHOWCONFIGURATIONVQSERVERFORM"), "1");
  EXPECT_EQ(page.var("isAdmin"), "1");
  EXPECT_EQ(page.var("VQSERVERNAME"), "localhost");
  EXPECT_EQ(page.var("CAN_RESTORE_DEFAULT"), "yes");
  EXPECT_EQ(boxNames(page), (Names{"General", "Session", "Custom scripts", "Guest", "Agent", "Command"}));
  EXPECT_EQ(keysOf(boxOf(page, "Session")), (Names{"SessionLimit", "UserSessionLimit", "SessionIdleTimeout",
                                                   "DefaultDesktop", "DisplayBase", "EnableSessionShadowing",
                                                   "DisplayRetries"}));
  EXPECT_EQ(boxOf(page, "Session").var("row_evenGroup"), "DARK");
  EXPECT_EQ(boxOf(page, "Command").var("lastGroup"), "THIS IS THE LAST GROUP");
  EXPECT_EQ(boxOf(page, "Agent").var("confDescGroup"), std::nullopt);

  const std::map<std::string, TemplateDump> rows = keyRows(page);
  struct Case {
    const char* key;
    const char* flag;
    std::map<std::string, std::string> fields;
  };
  const Case cases[] = {
      {"Banner", "inputTypeText", {{"inputValue", "Hi"}, {"confDesc", "Banner of the login page"}}},
      {"Motd", "inputTypeText", {{"inputValue", "Hello"}, {"confDesc", "Greeting shown at login"}}},
      {"ServerVersion", "noInputType", {{"noInputValue", "3.5.0-4"}, {"inputName", "(unset)"}}},
      {"Fingerprint", "noInputType", {{"noInputValue", "ab:cd"}}},
      {"SessionLimit", "inputTypeNumber", {{"inputValue", "20"}, {"confImage", "icon_confSession.gif"}}},
      {"DisplayRetries", "inputTypeNumber", {{"inputValue", "3"}, {"row_even", "0"}}},
      {"GuestUserGroup", "inputTypeTextRange", {{"inputCharCountMin", "1"}, {"inputCharCountMax", "32"}}},
      {"AdminEmail", "inputTypeTextRangeEmpty", {{"inputCharCountMin", "0"}, {"inputCharCountMax", "64"}}},
      {"SSHDPort", "inputTypeNumberRange", {{"inputBoundaryMin", "1"}, {"inputBoundaryMax", "65535"}}},
      {"SessionIdleTimeout", "inputTypeNumberRange", {{"inputBoundaryMin", "0"}, {"inputBoundaryMax", "86400"}}},
      {"LogLevel", "inputTypeSelect", {{"inputName", "LogLevel"}}},
      {"EnableUserDB", "inputTypeTrueFalse", {{"inputValueTrue", "1"}, {"inputValueFalse", "(unset)"}}},
      {"EnableSessionShadowing", "inputTypeYesNo", {{"inputValueYes", "1"}, {"inputValueNo", "(unset)"}}},
      {"EnableGuestUser", "inputTypeEnableDisable", {{"inputValueDisable", "1"}, {"confImage", "icon_confGuest.gif"}}},
      {"CommandXauth", "inputTypePath", {{"inputValue", "/usr/bin/xauth"}, {"confDesc", "The xauth program"}}},
      {"UserScriptBeforeSessionStart", "inputTypePathEmpty", {{"inputValue", ""}}},
      {"AgentLogin", "inputTypeUserSingle", {{"inputValue", "vqadmin"}}},
      {"Administrators", "inputTypeUserMultiple", {{"inputName", "listAdministrators"}, {"inputSize", "5"}}},
      {"Auditors", "inputTypeUserMultiple", {{"inputName", "listAuditors"}, {"confDesc", "Users who read the session logs"}}},
      {"Colour", nullptr, {{"noInputValue", "red"}, {"inputName", "(unset)"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(rows.count(c.key));
    const TemplateDump& row = rows.at(c.key);
    if (c.flag) {
      EXPECT_EQ(row.var(c.flag), "1");
    }
    for (const auto& [name, value] : c.fields)
      EXPECT_EQ(row.var(name).value_or("(unset)"), value) << name;
  }
  EXPECT_EQ(optionsOf(rows.at("LogLevel")), (Names{"error", "warning", "info*", "debug"}));
  // Every user is offered, not a first page of them.
  const Names users = optionsOf(rows.at("AgentLogin"));
  EXPECT_EQ(users.size(), 16u);
  EXPECT_EQ(Names(users.begin(), users.begin() + 3), (Names{"", "all", "alice"}));
  EXPECT_EQ(users.back(), "vqadmin*");
  EXPECT_EQ(optionsOf(rows.at("Administrators")).back(), "vqadmin*");
  // A user list that names nobody has the empty option, "(nobody)", chosen.
  const Names auditors = optionsOf(rows.at("Auditors"));
  EXPECT_EQ(Names(auditors.begin(), auditors.begin() + 3), (Names{"*", "all", "alice"}));
  EXPECT_EQ(auditors.back(), "vqadmin");
}

TEST_F(ConfigurationEditor, TheUserWidgetsOfferTheWholeCachedUserList) {
  // In this order: a user's page before any list, the user list, a user's
  // page after it. The user list is asked for only when none is cached.
  struct Case {
    const char* before;
    Names asked;  // userlist lines of the editor's request
  } cases[] = {
      {"action=userList.byUserName&userName=bob", {"userlist"}},
      {"action=userList", {}},
      {"action=userList.byUserName&userName=bob", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    console->get(c.before);
    sent.fresh();
    const TemplateDump page = console->get("action=confVQServer");
    EXPECT_EQ(testsupport::commandLines(sent.fresh(), "userlist"), c.asked);
    const std::map<std::string, TemplateDump> rows = keyRows(page);
    for (const char* key : {"AgentLogin", "Administrators"}) {
      const Names users = optionsOf(rows.at(key));
      EXPECT_EQ(users.size(), 16u) << key;
      EXPECT_EQ(Names(users.begin(), users.begin() + 4), (Names{"", "all", "alice", "bob"})) << key;
      EXPECT_EQ(users.back(), "vqadmin*") << key;
    }
  }
}

TEST_F(ConfigurationEditor, ASaveSendsOnlyTheKeyThatChanged) {
  const std::string sessionKeys =
      "SessionLimit;UserSessionLimit;SessionIdleTimeout;DefaultDesktop;DisplayBase;EnableSessionShadowing";
  const std::string unchanged =
      "UserSessionLimit=3&SessionIdleTimeout=3600&DefaultDesktop=kde&DisplayBase=1000&EnableSessionShadowing=1";
  TemplateDump page = post("confSave", "Session", sessionKeys, "SessionLimit=25&" + unchanged);
  EXPECT_EQ(setLines(sent.fresh()), Names{setLine("SessionLimit", "25")});
  EXPECT_EQ(boxOf(page, "Session").var("OPERATIONMESSAGE"), "modify.configuration.ok");
  EXPECT_EQ(boxOf(page, "General").var("OPERATIONMESSAGE"), std::nullopt);
  EXPECT_EQ(page.var("SERVEROPERATIONMESSAGE"), " Key SessionLimit set to &#39;25&#39;.<br>");
  EXPECT_EQ(keyRows(page).at("SessionLimit").var("confValue"), "25");

  // The same form again changes nothing, and says so.
  page = post("confSave", "Session", sessionKeys, "SessionLimit=25&" + unchanged);
  EXPECT_EQ(setLines(sent.fresh()), Names{});
  EXPECT_EQ(boxOf(page, "Session").var("OPERATIONMESSAGE"), "modify.configuration.unchanged");
  EXPECT_EQ(page.var("SERVEROPERATIONMESSAGE"), "");

  // Two states compare by meaning, user lists as sets.
  setServerKey("EnableUserDB", "TRUE");
  setServerKey("Administrators", "vqadmin,alice");
  page = post("confSave", "General", "EnableUserDB;Administrators",
              "EnableUserDB=1&listAdministrators=alice&listAdministrators=vqadmin");
  EXPECT_EQ(setLines(sent.fresh()), Names{});
  EXPECT_EQ(optionsOf(keyRows(page).at("Administrators")).front(), "");
  page = post("confSave", "General", "EnableUserDB;Administrators",
              "EnableUserDB=0&listAdministrators=&listAdministrators=bob&listAdministrators=vqadmin");
  EXPECT_EQ(setLines(sent.fresh()), (Names{setLine("EnableUserDB", "0"), setLine("Administrators", "bob,vqadmin")}));
  EXPECT_EQ(keyRows(page).at("EnableUserDB").var("inputValueFalse"), "1");

  // "(nobody)" chosen alone empties a user list, which then shows it chosen;
  // chosen again, it changes nothing.
  page = post("confSave", "General", "Administrators", "listAdministrators=");
  EXPECT_EQ(setLines(sent.fresh()), Names{setLine("Administrators", "")});
  EXPECT_EQ(keyRows(page).at("Administrators").var("confValue"), "");
  EXPECT_EQ(optionsOf(keyRows(page).at("Administrators")).front(), "*");
  page = post("confSave", "General", "Administrators", "listAdministrators=");
  EXPECT_EQ(setLines(sent.fresh()), Names{});
  EXPECT_EQ(boxOf(page, "General").var("OPERATIONMESSAGE"), "modify.configuration.unchanged");
}

TEST_F(ConfigurationEditor, ASaveNeverSendsWhatTheBoxDoesNotShow) {
  // Only Motd: it has no group, so the General box shows and saves it. The
  // others are read-only, of another group, unknown to the server or
  // without a field.
  TemplateDump page = post("confSave", "General", "ServerVersion;SessionLimit;Bogus;Fingerprint;LogLevel;Motd",
                           "ServerVersion=9&SessionLimit=1&Bogus=1&Fingerprint=x&Motd=Welcome");
  EXPECT_EQ(setLines(sent.fresh()), Names{setLine("Motd", "Welcome")});
  EXPECT_EQ(boxOf(page, "General").var("OPERATIONMESSAGE"), "modify.configuration.ok");
  // The operation is compared exactly; an unknown box saves nothing.
  for (const char* op : {"confsave", "save", ""}) {
    page = post(op, "General", "Motd", "Motd=Other");
    EXPECT_EQ(setLines(sent.fresh()), Names{}) << op;
    EXPECT_EQ(boxOf(page, "General").var("OPERATIONMESSAGE"), std::nullopt) << op;
  }
  page = post("confSave", "Nowhere", "Motd", "Motd=Other");
  EXPECT_EQ(setLines(sent.fresh()), Names{});
  EXPECT_EQ(boxOf(page, "General").var("OPERATIONMESSAGE"), "modify.configuration.unchanged");

  // A field of a list key may come in the query string; a field that
  // comes as a list when it is one value takes its last value.
  sent.fresh();
  console->get("action=confVQServer&op=confSave&confTypeBox=General&result=Administrators%3BlistMode&"
               "listAdministrators=alice");
  EXPECT_EQ(setLines(sent.fresh()), Names{setLine("Administrators", "alice")});
  post("confSave", "General", "listMode", "listMode=a&listMode=b");
  EXPECT_EQ(setLines(sent.fresh()), Names{setLine("listMode", "b")});
}

TEST_F(ConfigurationEditor, RestoringDefaults) {
  setServerKey("SessionLimit", "25");
  TemplateDump page = post("confRestoredefualt", "Session", "SessionLimit;ServerVersion");
  const std::string lines = sent.fresh();
  EXPECT_TRUE(testsupport::sentInARow(lines, {defaultLine("SessionLimit"), setLine("SessionLimit", "20")}));
  EXPECT_EQ(setLines(lines).size(), 1u);
  EXPECT_EQ(lines.find("ServerVersion"), std::string::npos);
  EXPECT_EQ(boxOf(page, "Session").var("OPERATIONMESSAGE"), "modify.configuration.ok");
  EXPECT_EQ(keyRows(page).at("SessionLimit").var("confValue"), "20");

  // An empty default is a default; a key without one is skipped and named.
  setServerKey("AdminEmail", "ops@example.test");
  page = post("confRestoredefualt", "General", "Motd;AdminEmail;Banner");
  EXPECT_EQ(setLines(sent.fresh()), Names{setLine("AdminEmail", "")});
  EXPECT_EQ(boxOf(page, "General").var("OPERATIONMESSAGE"),
            "general.error-- separator --Motd: the server gives no default value\\x3cbr\\x3e"
            "Banner: the server gives no default value");
  EXPECT_EQ(keyRows(page).at("AdminEmail").var("confValue"), "");
  EXPECT_EQ(keyRows(page).at("Motd").var("confValue"), "Hello");
}

TEST_F(ConfigurationEditor, AVersionOneServerRestoresNothing) {
  console->logout();
  tree.writeFile(testsupport::standinFile("localhost", "22", "version"), "Version 1.5.0\n");
  connect();
  setServerKey("SessionLimit", "25");
  TemplateDump page = post("confRestoredefualt", "Session", "SessionLimit");
  const std::string lines = sent.fresh();
  EXPECT_EQ(lines.find("getdefaultkeyvalue"), std::string::npos);
  EXPECT_EQ(setLines(lines), Names{});
  EXPECT_EQ(page.var("CAN_RESTORE_DEFAULT"), std::nullopt);
  EXPECT_EQ(boxOf(page, "Session").var("OPERATIONMESSAGE"), "restore.configuration.version.one");
  // Saving works as on any server.
  post("confSave", "Session", "SessionLimit", "SessionLimit=30");
  EXPECT_EQ(setLines(sent.fresh()), Names{setLine("SessionLimit", "30")});
}

TEST_F(ConfigurationEditor, FailuresAndValuesThatCannotBeSent) {
  // The first key is refused, the second set: the save failed.
  TemplateDump page = post("confSave", "General", "SSHDPort;LogLevel", "SSHDPort=70000&LogLevel=debug");
  EXPECT_EQ(setLines(sent.fresh()), (Names{setLine("SSHDPort", "70000"), setLine("LogLevel", "debug")}));
  EXPECT_EQ(boxOf(page, "General").var("OPERATIONMESSAGE"), "last.operation.failed");
  EXPECT_EQ(page.var("SERVEROPERATIONMESSAGE"),
            " ERROR: value &#39;70000&#39; does not suit the style integer(1,65535) of key &#39;SSHDPort&#39;.<br>"
            " Key LogLevel set to &#39;debug&#39;.<br>");
  EXPECT_EQ(keyRows(page).at("SSHDPort").var("confValue"), "22");
  EXPECT_EQ(keyRows(page).at("LogLevel").var("confValue"), "debug");

  // A value that cannot be sent stops the whole save.
  page = post("confSave", "General", "LogLevel;AdminEmail", "LogLevel=error&AdminEmail=" + formValue("a\"b"));
  EXPECT_EQ(setLines(sent.fresh()), Names{});
  EXPECT_EQ(boxOf(page, "General").var("OPERATIONMESSAGE"),
            "modify.configuration.value.invalid-- separator --AdminEmail");
  page = post("confSave", "General", "LogLevel;Motd", "LogLevel=error&Motd=" + std::string(5000, 'm'));
  EXPECT_EQ(setLines(sent.fresh()), Names{});
  EXPECT_EQ(boxOf(page, "General").var("OPERATIONMESSAGE"), "operation.line.too.long-- separator --Motd");

  // A user-level account: the server decides.
  console->logout();
  connect("alice", "alice123");
  page = post("confSave", "Session", "SessionLimit", "SessionLimit=5");
  EXPECT_EQ(setLines(sent.fresh()), Names{setLine("SessionLimit", "5")});
  EXPECT_EQ(page.var("isAdmin"), "0");
  EXPECT_EQ(boxOf(page, "Session").var("OPERATIONMESSAGE"), "last.operation.failed");
}

TEST_F(ConfigurationEditor, TheNodeConfigurationPage) {
  const std::string file = testsupport::standinFile("localhost", "22", "node-configuration");
  tree.writeFile(file, tree.readFile(file) + "NodeExtra|5|\n");
  TemplateDump page = console->get("action=confVQNode");
  EXPECT_EQ(testsupport::commandLines(sent.fresh(), "configure"),
            (Names{"configure --action=\"nodelistkeyvalues\" ", "configure --action=\"nodelistkeydescriptions\" "}));
  EXPECT_EQ(page.var("SHOWCONFIGURATIONVQNODEFORM"), "1");
  EXPECT_EQ(boxNames(page), (Names{"General", "Command", "Agent", "Session", "Custom scripts"}));
  const auto rows = [&](const char* group) {
    Names found;
    for (const TemplateDump& row : boxOf(page, group).loops.at("confDataList"))
      found.push_back(*row.var("confName") + "|" + *row.var("confValue") + "|" + *row.var("confDesc") + "|" +
                      *row.var("row_even") + "|" + *row.var("confImage"));
    return found;
  };
  EXPECT_EQ(rows("General"), (Names{"NodeLogLevel|warning|Detail of the node logs|0|icon_confGeneral.gif",
                                    "NodeGuestAccess|disable|Guest: Guest accounts on the nodes|1|icon_confGeneral.gif",
                                    "NodeExtra|5|(empty description)|0|icon_confGeneral.gif"}));
  EXPECT_EQ(rows("Session"),
            (Names{"NodeSessionLimit|20|Most sessions a node runs at once|0|icon_confSession.gif",
                   "NodeDisplayBase|2000|First display number of the sessions on a node|1|icon_confSession.gif"}));
  EXPECT_EQ(rows("Custom scripts"),
            Names{"NodeUserScriptBeforeSessionStart||Run on the node before a session starts|0|icon_confCustom.gif"});
  EXPECT_EQ(rows("Command"), Names{"CommandXauth|/usr/bin/xauth|The xauth program on the nodes|0|icon_confCommand.gif"});
  EXPECT_EQ(boxOf(page, "General").var("lastGroup"), std::nullopt);

  // A reload of the page leads to the editor.
  Database db(tree.sessionDb(), false);
  SessionStore store(db, "sessions");
  auto record = store.open("vq_" + console->sessionId() + "_VIVerezid-console.example.test_8080",
                           VQCacheIDgenerator::generate_id);
  EXPECT_EQ(RecordFields::text(record->get("current_page"), "page"), "confVQServer");

  // A server that does not answer the listings: every box, none with rows.
  console->logout();
  tree.writeFile(testsupport::standinFile("localhost", "22", "version"), "Version 1.5.0\n");
  connect();
  page = console->get("action=confVQNode");
  EXPECT_EQ(boxNames(page).size(), 5u);
  for (const TemplateDump& box : page.loops.at("CONFIGURATION_LIST")) EXPECT_TRUE(box.loops.at("confDataList").empty());
}

TEST_F(ConfigurationEditor, PagesOfAServerNotLoggedInShowTheServerPage) {
  console->logout();
  sent.fresh();
  for (const char* action : {"confVQServer&op=confSave&confTypeBox=Session&result=SessionLimit&SessionLimit=3",
                             "confVQNode"}) {
    SCOPED_TRACE(action);
    const TemplateDump page = console->get(std::string("action=") + action + "&vqserver=localhost");
    EXPECT_EQ(page.var("SHOWSINGLESERVER"), "1");
    EXPECT_EQ(page.var("SHOWCONFIGURATIONVQSERVERFORM"), std::nullopt);
    EXPECT_EQ(page.var("SHOWCONFIGURATIONVQNODEFORM"), std::nullopt);
  }
  EXPECT_EQ(sent.fresh(), "");
}

}  // namespace
