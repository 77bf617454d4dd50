// The server configuration editor's rules as tables: the widget each style
// gives, what two-state values mean, when a posted value changes a key,
// the items of list styles, the group of a description, and the
// fixed-width tables of the node configuration page.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pages/ConfigurationGroups.h"
#include "pages/ConfigurationWidgets.h"
#include "pages/NodeConfiguration.h"

namespace {

using Fields = std::map<std::string, std::string>;
using Names = std::vector<std::string>;

// The text fields of a row, and its options as "value" or "value*" when selected.
Fields fieldsOf(const Web::TemplateValues& row, Names& options) {
  // Only the names the row actually holds are copied, so a field the widget never set is absent
  // from the map; the expected maps in the table must therefore list exactly the fields a style
  // produces, no more and no fewer.
  Fields fields;
  for (const char* name :
       {"noInputType", "inputTypeText", "inputTypeNumber", "inputTypeTextRange", "inputTypeTextRangeEmpty",
        "inputTypeNumberRange", "inputTypeSelect", "inputTypeTrueFalse", "inputTypeYesNo", "inputTypeEnableDisable",
        "inputTypePath", "inputTypePathEmpty", "inputTypeUserSingle", "inputTypeUserMultiple", "inputName",
        "inputValue", "inputSize", "inputCharCountMin", "inputCharCountMax", "inputBoundaryMin", "inputBoundaryMax",
        "inputValueTrue", "inputValueFalse", "inputValueYes", "inputValueNo", "inputValueEnable",
        "inputValueDisable"})
    if (const std::string* value = row.get(name)) fields[name] = *value;
  // Cleared first so a reused vector never carries options from an earlier row; a row without a
  // "confOptionList" loop leaves it empty.
  options.clear();
  if (const Web::TemplateLoop* loop = row.loop("confOptionList"))
    for (const Web::TemplateValues& option : *loop)
      options.push_back(*option.get("optValue") + (*option.get("optSelected") == "1" ? "*" : ""));
  return fields;
}

// Each case runs addWidget with key "K" and compares the complete set of fields and options. An
// unknown style ("colour") or a malformed one ("list(a,b", "string( 1,32)") must leave the row
// empty, not half filled.
TEST(ConfigurationWidgets, EachStyleGivesItsWidget) {
  // The user-select styles offer "", then "all", then these names in order, then any named value
  // that is not among them.
  const Names users = {"alice", "bob"};
  struct Case {
    const char* style;
    const char* value;
    Fields fields;
    Names options;
  };
  const Fields text = {{"inputName", "K"}, {"inputSize", "20"}};
  // std::map::insert keeps the existing entry on a clash, so `more` can only add keys that `base`
  // lacks; none of the cases repeat inputName or inputSize.
  const auto with = [](Fields base, Fields more) {
    base.insert(more.begin(), more.end());
    return base;
  };
  // The two-state styles set no inputValue; they set at most one value flag, and none when the
  // value means neither state (truefalse "10"). The vqusers style renames the field to "listK"
  // with size 5, splits on commas, drops empty pieces, and selects each name it finds.
  const Case cases[] = {
      {"", "v", with(text, {{"inputTypeText", "1"}, {"inputValue", "v"}}), {}},
      {"string", "v", with(text, {{"inputTypeText", "1"}, {"inputValue", "v"}}), {}},
      {"readonly", "v", {{"noInputType", "1"}}, {}},
      {"readonly()", "v", {{"noInputType", "1"}}, {}},
      {"integer", "7", with(text, {{"inputTypeNumber", "1"}, {"inputValue", "7"}}), {}},
      {"integer()", "7", with(text, {{"inputTypeNumber", "1"}, {"inputValue", "7"}}), {}},
      {"string(1,32)", "g",
       with(text, {{"inputTypeTextRange", "1"}, {"inputValue", "g"}, {"inputCharCountMin", "1"},
                   {"inputCharCountMax", "32"}}),
       {}},
      {"string(,)", "g",
       with(text, {{"inputTypeTextRange", "1"}, {"inputValue", "g"}, {"inputCharCountMin", ""},
                   {"inputCharCountMax", ""}}),
       {}},
      {"string(0,64,'empty')", "",
       with(text, {{"inputTypeTextRangeEmpty", "1"}, {"inputValue", ""}, {"inputCharCountMin", "0"},
                   {"inputCharCountMax", "64"}}),
       {}},
      // Blanks are allowed around the bounds of numbers only.
      {"string( 1,32)", "g", {}, {}},
      {"integer( 0 , 10 )", "3",
       with(text, {{"inputTypeNumberRange", "1"}, {"inputValue", "3"}, {"inputBoundaryMin", "0"},
                   {"inputBoundaryMax", "10"}}),
       {}},
      {"number(0,86400)trailing", "60",
       with(text, {{"inputTypeNumberRange", "1"}, {"inputValue", "60"}, {"inputBoundaryMin", "0"},
                   {"inputBoundaryMax", "86400"}}),
       {}},
      {"list( 'error', \"warning\",info )", "warning",
       {{"inputTypeSelect", "1"}, {"inputName", "K"}, {"inputSize", "20"}},
       {"error", "warning*", "info"}},
      // A value that is not an item is offered too, and selected.
      {"list(a,b)", "c", {{"inputTypeSelect", "1"}, {"inputName", "K"}, {"inputSize", "20"}}, {"a", "b", "c*"}},
      {"list(a,b", "a", {}, {}},
      {"truefalse", "TRUE", {{"inputTypeTrueFalse", "1"}, {"inputName", "K"}, {"inputValueTrue", "1"}}, {}},
      {"truefalse", "0", {{"inputTypeTrueFalse", "1"}, {"inputName", "K"}, {"inputValueFalse", "1"}}, {}},
      {"truefalse", "10", {{"inputTypeTrueFalse", "1"}, {"inputName", "K"}}, {}},
      {"yesno", "No", {{"inputTypeYesNo", "1"}, {"inputName", "K"}, {"inputValueNo", "1"}}, {}},
      {"enabledisable", "enable", {{"inputTypeEnableDisable", "1"}, {"inputName", "K"}, {"inputValueEnable", "1"}},
       {}},
      {"path", "/bin/x", with(text, {{"inputTypePath", "1"}, {"inputValue", "/bin/x"}}), {}},
      {"path('empty')", "", with(text, {{"inputTypePathEmpty", "1"}, {"inputValue", ""}}), {}},
      {"vquser", "bob", {{"inputTypeUserSingle", "1"}, {"inputName", "K"}, {"inputValue", "bob"}},
       {"", "all", "alice", "bob*"}},
      {"vquser", "ghost", {{"inputTypeUserSingle", "1"}, {"inputName", "K"}, {"inputValue", "ghost"}},
       {"", "all", "alice", "bob", "ghost*"}},
      {"vqusers", "bob,ghost,,alice", {{"inputTypeUserMultiple", "1"}, {"inputName", "listK"}, {"inputSize", "5"}},
       {"", "all", "alice*", "bob*", "ghost*"}},
      // A value that names nobody has the empty option chosen.
      {"vqusers", "", {{"inputTypeUserMultiple", "1"}, {"inputName", "listK"}, {"inputSize", "5"}},
       {"*", "all", "alice", "bob"}},
      {"vqusers", ",", {{"inputTypeUserMultiple", "1"}, {"inputName", "listK"}, {"inputSize", "5"}},
       {"*", "all", "alice", "bob"}},
      {"vqusers", "all", {{"inputTypeUserMultiple", "1"}, {"inputName", "listK"}, {"inputSize", "5"}},
       {"", "all*", "alice", "bob"}},
      {"colour", "red", {}, {}},
  };
  // One test body serves every case, so each case builds its own row and option list.
  for (const Case& c : cases) {
    // The trace tags each failure with its style and value; otherwise the report could not say
    // which row of the table failed.
    SCOPED_TRACE(std::string(c.style) + " = " + c.value);
    Web::TemplateValues row;
    Pages::addWidget(row, "K", c.style, c.value, users);
    Names options;
    EXPECT_EQ(fieldsOf(row, options), c.fields);
    EXPECT_EQ(options, c.options);
  }
}

// A value has a meaning only when the whole of it equals one of the style's words, in any letter
// case ("TRUE", "False", "YES", "Enable"). Longer or partial text ("untrue", "10", "disabled"), an
// empty value, and any style that is not two-state all give nullopt.
TEST(ConfigurationWidgets, TwoStateValuesAreMatchedWhole) {
  struct Case {
    const char* style;
    const char* value;
    std::optional<bool> meaning;
  };
  const Case cases[] = {
      {"truefalse", "1", true},       {"truefalse", "TRUE", true},    {"truefalse", "False", false},
      {"truefalse", "0", false},      {"truefalse", "untrue", {}},    {"truefalse", "10", {}},
      {"truefalse", "", {}},          {"yesno", "YES", true},         {"yesno", "no", false},
      {"yesno", "true", {}},          {"enabledisable", "Enable", true}, {"enabledisable", "disable", false},
      {"enabledisable", "disabled", {}}, {"string", "1", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Pages::twoStateMeaning(c.style, c.value), c.meaning) << c.style << " " << c.value;
}

// Two-state styles compare meanings: "1" equals "TRUE", but nothing equals a current value with no
// meaning ("maybe"). vqusers compares the sets of names, ignoring order, repeats and empty pieces.
// Every other style compares the text exactly, so integer "020" against "20" still changes the
// key.
TEST(ConfigurationWidgets, APostedValueChangesAKeyOnlyWhenItMeansSomethingElse) {
  struct Case {
    const char* style;
    const char* posted;
    const char* current;
    bool same;
  };
  const Case cases[] = {
      {"truefalse", "1", "TRUE", true},       {"truefalse", "0", "true", false},
      {"yesno", "0", "No", true},             {"truefalse", "1", "maybe", false},
      {"vqusers", "bob,alice", "alice,bob", true}, {"vqusers", "alice", "alice,bob", false},
      {"vqusers", "alice,,alice", "alice", true},  {"integer", "020", "20", false},
      {"string", "a", "a", true},             {"list(a,b)", "b", "a", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Pages::sameMeaning(c.style, c.posted, c.current), c.same) << c.style << " " << c.posted << " " << c.current;
}

TEST(ConfigurationWidgets, ListItemsLoseOneBlankAndOnePairOfQuotes) {
  // Items split at commas, and the expectations show how each is trimmed: "  d  " keeps one blank
  // on each side, and 'c" keeps its unlike quotes exactly as written.
  EXPECT_EQ(Pages::listItems("list( 'a' , \"b\",'c\",  d  ,\"'e'\")"),
            (Names{"a", "b", "'c\"", " d ", "e"}));
  // Empty parentheses still give one item, the empty string, rather than an empty list.
  EXPECT_EQ(Pages::listItems("list()"), Names{""});
  // Both a missing closing parenthesis and a word other than exactly "list" before "(" give
  // nullopt rather than a partial list.
  EXPECT_EQ(Pages::listItems("list(a"), std::nullopt);
  EXPECT_EQ(Pages::listItems("lists(a)"), std::nullopt);
}

// A description of the form "Name: text" goes to the group called Name when that group is in the
// given set, and only the text after ": " is shown. Without a colon followed by a blank, or with a
// group the set lacks, the whole description goes to General unchanged.
TEST(ConfigurationGroups, ADescriptionNamesItsGroup) {
  struct Case {
    const char* description;
    bool nodePage;
    const char* group;
    const char* shown;
  };
  const Case cases[] = {
      {"Session: Most sessions", false, "Session", "Most sessions"},
      {"Custom scripts: Run first", false, "Custom scripts", "Run first"},
      {"Guest: Group", false, "Guest", "Group"},
      {"Agent: Interval", false, "Agent", "Interval"},
      {"Command: xauth", true, "Command", "xauth"},
      {"General: Log level", false, "General", "Log level"},
      {"Fingerprint of the key", false, "General", "Fingerprint of the key"},
      {"Session:no blank", false, "General", "Session:no blank"},
      // The nodes have no Guest box: the key shows in General as it is.
      {"Guest: Access", true, "General", "Guest: Access"},
  };
  for (const Case& c : cases) {
    const Pages::GroupedDescription grouped =
        Pages::groupOf(c.nodePage ? Pages::nodeGroups() : Pages::editorGroups(), c.description);
    // group is dereferenced for every case, so groupOf must always return a group; the General
    // fallback is what guarantees one.
    EXPECT_STREQ(grouped.group->name, c.group) << c.description;
    EXPECT_EQ(grouped.description, c.shown) << c.description;
  }
}

// Widths come from the dash runs of a separator line, and only the lines after it are rows. In
// "----------  -----", the first run is 10 wide, so "NodeLogLevel warning" gives the name
// "NodeLogLev" and the text "el warning". Blank and all-space lines are skipped, and trailing
// blanks of the text are dropped. A later separator resets the width: "----+--" makes it 4, so
// "abcde f" gives "abcd" and "e f".
TEST(NodeConfiguration, FixedWidthTablesAreCutAtTheirFirstColumn) {
  struct Case {
    const char* what;
    const char* table;
    std::vector<std::pair<std::string, std::string>> rows;
  };
  const Case cases[] = {
      {"a reply line, heading, separator and rows",
       "VQ> 308 Configuration follows\nKey         Value\n----------  -----\nNodeLogLevel warning\n\n"
       "Short\n   \nCommandXauth  /usr/bin/xauth  \n",
       // A name that fills its column runs into the text and is cut.
       {{"NodeLogLev", "el warning"}, {"Short", ""}, {"CommandXau", "th  /usr/bin/xauth"}}},
      {"every separator sets the width after it",
       "--- --\nab c\n----+--\nabcde f\n", {{"ab", "c"}, {"abcd", "e f"}}},
      {"no separator", "Key Value\nk v\n", {}},
      {"dashes that are no separator", "---\nk v\n-- x --\nk v\n", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> rows;
    // Rows are reduced to (name, text) pairs so a whole table compares in one step with a readable
    // diff.
    for (const Pages::FixedWidthRow& row : Pages::readFixedWidthTable(c.table)) rows.emplace_back(row.name, row.text);
    EXPECT_EQ(rows, c.rows) << c.what;
  }
}

}  // namespace
