// The rules a save of the profile rules editor sends, as tables: names
// flipped between the allowed and denied lists, the clipboard, the
// bandwidth limit and the start-up script against the profile in force.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pages/ProfileRuleChanges.h"

namespace {

using Pages::RuleChange;
using Rules = std::vector<RuleChange>;

// flips reads comma-joined old lists and sends a rule for each name to modify: "no" for a name it
// finds allowed, "yes" for one it finds denied. A "yes" rule comes before a "no" rule.
TEST(ProfileRuleChanges, NamesFlipBetweenTheOldLists) {
  struct Case {
    const char* what;
    const char* allowed;
    const char* denied;
    // Comma-separated names; empty entries and repeats are passed over.
    const char* toModify;
    // When set, a name given as host:port is also matched against the host/port form that the old
    // lists hold.
    bool nodes;
    Rules rules;
  };
  const Case cases[] = {
      {"one of each, allowed first", "kde,vnc", "windows", "vnc,windows", false,
       {{"k", "windows", "yes"}, {"k", "vnc", "no"}}},
      {"a name in neither list sends nothing", "kde", "windows", "gnome", false, {}},
      {"a name in both lists is only denied", "kde", "kde", "kde", false, {{"k", "kde", "no"}}},
      {"each name once", "kde", "", "kde,kde", false, {{"k", "kde", "no"}}},
      {"empty names match nothing", "kde", "", ",,,kde,,", false, {{"k", "kde", "no"}}},
      {"an empty old name is no name", ",kde", ",", ",", false, {}},
      // Membership, not text: host:22 is no part of host:2222.
      {"a node inside a name taken earlier", "host/2222,host/22", "", "host:2222,host:22", true,
       {{"k", "host:2222", "no"}, {"k", "host:22", "no"}}},
      {"a node host:port matches host/port", "", "host/22", "host:22", true, {{"k", "host:22", "yes"}}},
      {"a node matches itself", "node1.example:4000", "", "node1.example:4000", true,
       {{"k", "node1.example:4000", "no"}}},
      {"only nodes match host/port", "host/22", "", "host:22", false, {}},
  };
  // The key "k" is copied into the first field of every rule sent.
  for (const Case& c : cases) EXPECT_EQ(Pages::flips("k", c.allowed, c.denied, c.toModify, c.nodes), c.rules) << c.what;
}

TEST(ProfileRuleChanges, TheClipboardInForceAndTheRulesOfAChoice) {
  using Pages::Clipboard;
  // clipboardOf reads the denied features. The first field is the server side and the second the
  // client side; with nothing denied, both are allowed.
  EXPECT_EQ(Pages::clipboardOf({}), (Clipboard{true, true}));
  // A bandwidth entry has no effect on the clipboard.
  EXPECT_EQ(Pages::clipboardOf({"client-clipboard", "bandwidth/256k"}), (Clipboard{true, false}));
  EXPECT_EQ(Pages::clipboardOf({"server-clipboard", "client-clipboard"}), (Clipboard{false, false}));

  struct Case {
    Clipboard inForce;
    const char* choice;
    Rules rules;
  };
  const RuleChange serverYes{"feature", "server-clipboard", "yes"}, serverNo{"feature", "server-clipboard", "no"};
  const RuleChange clientYes{"feature", "client-clipboard", "yes"}, clientNo{"feature", "client-clipboard", "no"};
  // Only a side whose choice differs from the one in force sends a rule. A "yes" rule comes before
  // a "no" rule, and ",server," still reads as the server side alone.
  const Case cases[] = {
      {{true, true}, "both", {}},
      {{true, true}, "server", {clientNo}},
      {{true, false}, "client", {clientYes, serverNo}},
      {{true, false}, "none", {serverNo}},
      {{false, false}, "both", {serverYes, clientYes}},
      {{false, true}, ",server,", {serverYes, clientNo}},
      {{true, true}, "none", {serverNo, clientNo}},
  };
  for (const Case& c : cases) {
    const std::optional<Clipboard> wanted = Pages::clipboardChoice(c.choice);
    ASSERT_TRUE(wanted) << c.choice;
    EXPECT_EQ(Pages::clipboardChanges(c.inForce, *wanted), c.rules) << c.choice;
  }
  // An empty choice, an unknown word, both names listed together, or a change of case gives no
  // choice at all.
  for (const char* choice : {"", "all", "server,client", "Both"}) EXPECT_EQ(Pages::clipboardChoice(choice), std::nullopt);
  // For all four states, clipboardState gives text that clipboardChoice reads back as the same
  // state.
  for (Clipboard clipboard : {Clipboard{true, true}, Clipboard{true, false}, Clipboard{false, true}, Clipboard{false, false}})
    EXPECT_EQ(Pages::clipboardChoice(Pages::clipboardState(clipboard)), clipboard);
}

TEST(ProfileRuleChanges, BandwidthAndScriptAreSentOnlyWhenTheyChange) {
  EXPECT_EQ(Pages::bandwidthOf({}), "0");
  // When several bandwidth limits are denied, the last one is the one in force: 256k here, not
  // 64k.
  EXPECT_EQ(Pages::bandwidthOf({"bandwidth/64k", "client-clipboard", "bandwidth/256k"}), "256k");

  struct BandwidthCase {
    std::optional<std::string> posted;
    const char* inForce;
    std::optional<RuleChange> rule;
  };
  // "unlimited" is sent as "0", and only when a limit is in force. An empty, "0" or absent post
  // sends nothing, even when 256k is in force.
  const BandwidthCase bandwidths[] = {
      {"unlimited", "0", std::nullopt},
      {"unlimited", "256k", RuleChange{"feature", "bandwidth", "0"}},
      {"256k", "256k", std::nullopt},
      {"1m", "256k", RuleChange{"feature", "bandwidth", "1m"}},
      {"", "256k", std::nullopt},
      {"0", "256k", std::nullopt},
      {std::nullopt, "256k", std::nullopt},
  };
  // An absent post is shown as "(none)" in the failure message.
  for (const BandwidthCase& c : bandwidths)
    EXPECT_EQ(Pages::bandwidthChange(c.posted, c.inForce), c.rule) << c.posted.value_or("(none)") << " " << c.inForce;

  struct ScriptCase {
    std::optional<std::string> posted;
    const char* inForce;
    std::optional<RuleChange> rule;
  };
  // An empty or "0" post clears a script in force by sending "0". A script in force of "" or "0"
  // counts as no script, so clearing it sends nothing.
  const ScriptCase scripts[] = {
      {std::nullopt, "/opt/a.sh", std::nullopt},
      {"/opt/a.sh", "/opt/a.sh", std::nullopt},
      {"/opt/b.sh", "/opt/a.sh", RuleChange{"session", "unix-script", "/opt/b.sh"}},
      {"", "/opt/a.sh", RuleChange{"session", "unix-script", "0"}},
      {"0", "/opt/a.sh", RuleChange{"session", "unix-script", "0"}},
      {"", "0", std::nullopt},
      {"", "", std::nullopt},
      {"/opt/a.sh", "", RuleChange{"session", "unix-script", "/opt/a.sh"}},
  };
  for (const ScriptCase& c : scripts)
    EXPECT_EQ(Pages::scriptChange(c.posted, c.inForce), c.rule) << c.posted.value_or("(none)") << " " << c.inForce;
}

}  // namespace
