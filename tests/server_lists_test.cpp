// The pure pieces behind the user, node and configuration data: the
// ordered pages of the cached user and node lists, and the rows of the
// server's configuration tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serverdata/ConfigurationTable.h"
#include "serverdata/NameList.h"

namespace {

using Names = std::vector<std::string>;

// Six user records for the ordering cases: "Dave" starts with an upper-case letter, one name
// starts with a UTF-8 letter, bob's uid "999" sorts after "1001" when compared as text, and erin's
// record has no fields at all.
CacheValue::Map users() {
  auto user = [](const char* uid, const char* home) { return CacheValue(CacheValue::Map{{"uid", uid}, {"homedirectory", home}}); };
  return {{"alice", user("1001", "/home/alice")}, {"bob", user("999", "/home/zz")},
          {"carol", user("na", "na")},             {"Dave", user("1000", "/home/dave")},
          {"\xc3\xa9mile", user("1001", "/a")},     {"erin", CacheValue::Map{}}};
}

// Each case names the field to sort by (empty means by name), the direction, and a one-based page
// with its page size, and gives the names expected on that page.
TEST(NameList, OrdersPagesBytewiseWithNameOrderForTies) {
  struct Case {
    const char* what;
    const char* field;
    bool descending;
    long long page, perPage;
    Names names;
  };
  // A worked case is uid ascending: erin has no uid and counts as empty, so it comes first, then
  // Dave (1000), then alice and the UTF-8 name (both 1001, in name order), then bob (999) and
  // carol (na).
  const Case cases[] = {
      {"by name, bytewise: upper case first, a UTF-8 letter last", "", false, 1, 10,
       {"Dave", "alice", "bob", "carol", "erin", "\xc3\xa9mile"}},
      {"by name, the other way", "", true, 1, 10, {"\xc3\xa9mile", "erin", "carol", "bob", "alice", "Dave"}},
      {"user ids compare as text; a record without one counts as empty; ties keep name order", "uid", false, 1, 10,
       {"erin", "Dave", "alice", "\xc3\xa9mile", "bob", "carol"}},
      {"descending reverses ties too", "uid", true, 1, 10,
       {"carol", "bob", "\xc3\xa9mile", "alice", "Dave", "erin"}},
      {"a field no record has leaves name order", "status", false, 1, 10,
       {"Dave", "alice", "bob", "carol", "erin", "\xc3\xa9mile"}},
      {"page 2 of 4 a page", "", false, 2, 4, {"erin", "\xc3\xa9mile"}},
      {"a page past the end is empty", "", false, 3, 4, {}},
      {"page 0 and a page size of 0 take page 1 and 10", "", false, 0, 0,
       {"Dave", "alice", "bob", "carol", "erin", "\xc3\xa9mile"}},
      {"a negative page is page 1", "", false, -5, 2, {"Dave", "alice"}},
      {"a huge page number is past the end", "", false, 4'000'000'000'000'000'000LL, 10, {}},
  };
  // Built once; every case orders the same six records.
  const CacheValue::Map records = users();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Page p of n skips (p-1)*n names, so page 2 of 4 skips four and leaves the last two.
    EXPECT_EQ(NameList::orderedPage(records, c.field, c.descending, c.page, c.perPage), c.names);
  }
}

TEST(NameList, TwentyFiveNamesTenAPage) {
  CacheValue::Map records;
  // Numbers below ten get a leading zero, so "u02" sorts before "u10" bytewise. Page 3 of ten then
  // holds positions 20 to 24, and page 4 would start at 30, past all 25 names.
  for (int i = 0; i < 25; ++i) records.emplace("u" + std::string(i < 10 ? "0" : "") + std::to_string(i), CacheValue::Map{});
  EXPECT_EQ(NameList::orderedPage(records, "", false, 3, 10), (Names{"u20", "u21", "u22", "u23", "u24"}));
  EXPECT_EQ(NameList::orderedPage(records, "", false, 4, 10), Names{});
}

// Every row of a configure reply as key=cell of column.
std::vector<std::string> keyed(const std::string& reply, const char* column) {
  // Turns each row into key=cell, so a test can compare a whole reply at once.
  std::vector<std::string> rows;
  ConfigurationTable::forEachKey(reply, [&](const std::string& key, const VQParser::Row& row) {
    // A missing cell becomes "(none)", which keeps it apart from an empty cell; the blank-line
    // case shows the difference with "=".
    rows.push_back(key + "=" + ConfigurationTable::cell(row, column).value_or("(none)"));
  });
  return rows;
}

TEST(ConfigurationTable, RowsAndTheirKeys) {
  struct Case {
    const char* what;
    std::string reply;
    const char* column;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"Key and Value", "Key          Value\n------------ -----\nEnableUserDB 1\nLogLevel     info\n", "Value",
       {"EnableUserDB=1", "LogLevel=info"}},
      {"a Name column names the keys", "Name     Style\n-------- ---------\nLogLevel list(a,b)\n", "Style",
       {"LogLevel=list(a,b)"}},
      {"an empty Key cell falls back to the Name cell", "Key  Name Value\n---- ---- -----\n     Abc  1\n", "Value",
       {"Abc=1"}},
      {"a blank line inside the table is a row of the empty key; blank lines at the end are none",
       "Key  Value\n---- -----\nA    1\n\nB    2\n\n\n", "Value", {"A=1", "=", "B=2"}},
      {"a column the table lacks", "Key  Value\n---- -----\nA    1\n", "Default", {"A=(none)"}},
      {"reply lines are no rows", "Key  Value\n---- -----\nA    1\nVQ> 500 ERROR: late\n", "Value", {"A=1"}},
      {"no table", "VQ> 593 ERROR: no such action\n", "Value", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(keyed(c.reply, c.column), c.rows);
  }
}

TEST(ConfigurationTable, TheDefaultIsTheRowOfTheAskedKey) {
  // LogLevel's Value cell is blank, and Other is the last row, so a lookup that took the last row
  // would wrongly give 9.
  const std::string reply = "Key          Value\n------------ -----\nSessionLimit 20\nLogLevel     \nOther        9\n";
  struct Case {
    const char* key;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"SessionLimit", "20"},  // not the last row's value
      {"LogLevel", ""},        // an empty default is a default
      {"Missing", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(ConfigurationTable::cellOfKey(reply, c.key, "Value"), c.value);
  }
  // A reply without a table finds no key at all.
  EXPECT_EQ(ConfigurationTable::cellOfKey("VQ> 500 ERROR: refused\n", "SessionLimit", "Value"), std::nullopt);
}

}  // namespace
