// The session history as data: the records of a "history" reply, the seven
// orders and the status grouping, the user and running filters, the page
// cut, and the one failure rule the session operations are judged by.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "commands/ServerOperation.h"
#include "serverdata/ReplyTable.h"
#include "serverdata/SessionHistory.h"
#include "serverdata/SessionOrder.h"
#include "serverdata/VQServerData.h"

namespace {

using Records = SessionOrder::Records;
using Ids = std::vector<std::string>;

// A record with the fields given; absent ones stay absent.
CacheValue record(std::initializer_list<std::pair<const char*, const char*>> fields) {
  CacheValue::Map map;
  // Each pair becomes one map entry. A field not listed is absent from the map, which is not the
  // same as an entry holding "".
  for (const auto& [name, value] : fields) map.emplace(name, value);
  return map;
}

// A small history: ids a..h with ties in user, node and display.
Records history() {
  Records r;
  r.emplace("a", record({{"time", "2024-01-05"}, {"status", "Running"}, {"username", "zoe"}, {"node", "n2"},
                         {"display", "1002"}, {"remoteip", "10.0.0.9"}}));
  r.emplace("b", record({{"time", "2024-01-08"}, {"status", "Finished"}, {"username", "ann"}, {"node", "n1"},
                         {"display", "1001"}, {"remoteip", "10.0.0.1"}}));
  // c has an empty node and f has none, so in order 4 both sort first. f comes before c because
  // 2024-01-06 is newer than 2024-01-02.
  r.emplace("c", record({{"time", "2024-01-02"}, {"status", "Starting"}, {"username", "ann"}, {"node", ""},
                         {"display", "1002"}, {"remoteip", "10.0.0.5"}}));
  r.emplace("d", record({{"time", "2024-01-07"}, {"status", "Paused"}, {"username", "bob"}, {"node", "n1"},
                         {"display", "1003"}, {"remoteip", "10.0.0.5"}}));
  r.emplace("e", record({{"time", "2024-01-04"}, {"status", "Suspended"}, {"username", "ann"}, {"node", "n2"},
                         {"display", "1001"}, {"remoteip", "10.0.0.2"}}));
  r.emplace("f", record({{"time", "2024-01-06"}, {"status", "Running"}, {"username", "bob"}}));  // no node ...
  r.emplace("g", record({{"time", "2024-01-03"}, {"username", "ann"}, {"node", "n1"}}));          // no status
  r.emplace("h", record({{"time", "2024-01-01"}, {"status", "Initial"}, {"username", "zoe"}, {"node", "n2"},
                         {"display", "1001"}, {"remoteip", "10.0.0.1"}}));
  return r;
}

TEST(SessionOrderTest, TheSevenOrdersAndTheStatusOrder) {
  // Each case gives the ascending ids for one order number; the descending result must be the
  // exact reverse.
  struct Case {
    int order;
    Ids ascending;
  } cases[] = {
      // Newest first, then grouped: Starting, Running (f newer than a),
      // Suspended, Finished, Initial, then the status no group names; g
      // has no status and is left out.
      {1, {"c", "f", "a", "e", "b", "h", "d"}},
      {2, {"b", "e", "g", "c", "d", "f", "a", "h"}},  // user, then newest
      {3, {"h", "c", "g", "e", "a", "f", "d", "b"}},  // oldest first
      {4, {"f", "c", "b", "d", "g", "a", "e", "h"}},  // node ("" first), then newest
      {5, {"f", "g", "b", "e", "h", "a", "c", "d"}},  // display, then newest
      {6, {"a", "b", "c", "d", "e", "f", "g", "h"}},  // session id
      {7, {"f", "g", "b", "h", "e", "d", "c", "a"}},  // remote address, then newest
      {8, {"g", "b", "h", "d", "f", "a", "c", "e"}},  // any other: status, then newest
      {0, {"g", "b", "h", "d", "f", "a", "c", "e"}},
  };
  // The same eight records serve every order. For example, order 2 gives ann's b, e, g, c from
  // 2024-01-08 down, then bob's d, f, then zoe's a, h.
  const Records records = history();
  // Orders 8 and 0 sort by status text alphabetically, with no status first. That gives g, b
  // Finished, h Initial, d Paused, then f and a Running (f first as newer), then c Starting and e
  // Suspended.
  for (const Case& c : cases) {
    EXPECT_EQ(SessionOrder::ordered(records, c.order, false), c.ascending) << "order " << c.order;
    Ids reversed(c.ascending.rbegin(), c.ascending.rend());
    EXPECT_EQ(SessionOrder::ordered(records, c.order, true), reversed) << "order " << c.order << " descending";
  }
  // A page is the same cut of the whole order, however it is found.
  for (int order = 1; order <= 8; ++order)
    for (bool descending : {false, true})
      for (long long page : {1, 2, 3, 4}) {
        // With 3 ids per page, pages 1 to 4 cover full pages, a partial third page (2 of 8 ids, or
        // 1 of order 1's 7) and an empty fourth page.
        const Ids whole = SessionOrder::ordered(records, order, descending);
        // orderedPage must give the same ids as cutting the full order with pageOf.
        EXPECT_EQ(SessionOrder::orderedPage(records, order, descending, page, 3),
                  SessionOrder::pageOf(whole, page, 3))
            << "order " << order << (descending ? " descending" : "") << " page " << page;
      }
  // The filters' first order: status text descending, then newest.
  EXPECT_EQ(SessionOrder::ordered(records, 1, false, true), (Ids{"e", "c", "f", "a", "d", "h", "b", "g"}));
}

TEST(SessionOrderTest, StatusPrecedenceAndRunning) {
  const char* const named[] = {"Starting",   "Connecting", "Reconnecting", "Reconnected", "Connected",
                               "Running",    "Suspending", "Suspended",    "Terminating", "Terminated",
                               "Finished",   "Exited",     "Failed",       "Error",       "Initial"};
  // The rank of a named status is its 1-based place in the list above, from Starting at 1 to
  // Initial at 15.
  for (int rank = 1; rank <= 15; ++rank) EXPECT_EQ(SessionOrder::statusRank(named[rank - 1]), rank);
  // Matching is exact and case-sensitive. Any other text, including a lowercase name, a suffix or
  // a trailing space, ranks 16, after every named status.
  for (const char* other : {"", "running", "Suspended (?)", "Paused", "Running "})
    EXPECT_EQ(SessionOrder::statusRank(other), 16) << other;

  struct {
    const char* status;
    bool running;
  } running[] = {{"Running", true},   {"Starting", true},  {"Started", true},   {"Suspending", true},
                 {"Suspended", true}, {"Suspended (?)", true}, {"Finished", false}, {"Connected", false},
                 {"running", false},  {"", false},         {"Running now", false}};
  // Running does not follow rank. "Started" and "Suspended (?)" rank 16 yet count as running,
  // while the ranked "Connected" and "Finished" do not.
  for (const auto& c : running) EXPECT_EQ(SessionOrder::isRunning(c.status), c.running) << c.status;
}

TEST(SessionOrderTest, GroupingKeepsTheGivenOrderWithinAStatus) {
  const Records records = history();
  // The input h, a, g, unknown, d, f, c gives c (Starting, rank 1), then a and f (Running, kept in
  // the given order though f is newer), then h (Initial, 15) and d (Paused, 16). "unknown" is not
  // a record and g has no status, so both are dropped.
  EXPECT_EQ(SessionOrder::groupByStatus(records, {"h", "a", "g", "unknown", "d", "f", "c"}),
            (Ids{"c", "a", "f", "h", "d"}));
  // An empty id list gives an empty result.
  EXPECT_EQ(SessionOrder::groupByStatus(records, {}), Ids{});
}

TEST(SessionOrderTest, PageCut) {
  Ids twelve;
  // These are twelve ids, "a" to "l".
  for (char c = 'a'; c < 'a' + 12; ++c) twelve.push_back(std::string(1, c));
  struct Case {
    long long page, perPage;
    Ids expected;
  } cases[] = {
      {1, 10, {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}},
      {2, 10, {"k", "l"}},
      {3, 10, {}},
      {0, 0, {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}},  // the defaults
      {-5, 5, {"a", "b", "c", "d", "e"}},
      {3, 5, {"k", "l"}},
      {LLONG_MAX, 10, {}},
      {LLONG_MAX, LLONG_MAX, {}},
      {2, LLONG_MAX, {}},
      {1000000000000000LL, 10, {}},
  };
  // Pages are 1-based: page 3 of 5 starts at index 10 and gives k and l. A page of 0 or -5 gives
  // page 1, and a size of 0 gives 10 per page. Huge values, up to LLONG_MAX, give an empty page
  // and never wrap around into a valid one.
  for (const Case& c : cases)
    EXPECT_EQ(SessionOrder::pageOf(twelve, c.page, c.perPage), c.expected) << c.page << " of " << c.perPage;
  EXPECT_EQ(SessionOrder::pageOf({}, 1, 10), Ids{});
}

TEST(SessionOrderTest, UserAndRunningFilters) {
  // With order 1 the filter sorts by status text descending. ann's sessions therefore come as e
  // Suspended, c Starting, b Finished, and g without status last; an empty user name matches no
  // record.
  Records records = history();
  struct Case {
    const char* user;
    bool running;
    long long page;
    int order;
    bool descending;
    Ids ids;
    long long count;
  } cases[] = {
      {"ann", false, 1, 1, false, {"e", "c", "b", "g"}, 4},  // Suspended, Starting, Finished, no status
      {"ann", true, 1, 1, false, {"e", "c"}, 2},
      {"ann", false, 1, 3, true, {"b", "e", "g", "c"}, 4},
      {"bob", true, 1, 1, false, {"f"}, 1},  // Paused is not running
      {"zoe", false, 1, 2, false, {"a", "h"}, 2},
      {"zoe", false, 2, 2, false, {}, 2},
      {"nobody", false, 1, 1, false, {}, 0},
      {"", false, 1, 1, false, {}, 0},
      {"ann", false, LLONG_MAX, 1, false, {}, 4},
      {"ann", false, -5, 1, false, {"e", "c", "b", "g"}, 4},
  };
  for (const Case& c : cases) {
    // filterByUser keeps one user's sessions, only the running ones when asked, and orders them.
    // It returns one page of 10 in ids and the number of all matches in count, so count stays 4
    // for ann even when the page is empty.
    SessionOrder::UserPage found =
        SessionOrder::filterByUser(records, c.user, c.running, c.page, 10, c.order, c.descending);
    EXPECT_EQ(found.ids, c.ids) << c.user << " page " << c.page;
    EXPECT_EQ(found.count, c.count) << c.user << " page " << c.page;
  }

  // Page 2 of twelve sessions of one user: the ids numbered 10 and 11.
  Records many;
  for (int k = 0; k < 12; ++k) {
    char time[16];
    // Day 28 - k puts id0 on the 28th and id11 on the 17th. Since all share one status, the order
    // is id0 to id11 by date.
    std::snprintf(time, sizeof time, "2024-02-%02d", 28 - k);  // k = 0 is the newest
    many.emplace("id" + std::to_string(k), record({{"time", time}, {"status", "Running"}, {"username", "ann"}}));
  }
  // bob's newer session is outside the filter and is not counted among the 12.
  many.emplace("other", record({{"time", "2024-03-01"}, {"status", "Running"}, {"username", "bob"}}));
  SessionOrder::UserPage second = SessionOrder::filterByUser(many, "ann", false, 2, 10, 1, false);
  EXPECT_EQ(second.ids, (Ids{"id10", "id11"}));
  EXPECT_EQ(second.count, 12);
}

// A reply table as the server writes it: columns of fixed width.
std::string historyReply(const std::vector<std::vector<std::string>>& rows, const std::string& after = "") {
  // These are the column widths of the header. Each cell is padded to its width and followed by
  // one space.
  const std::vector<std::size_t> widths = {10, 7, 8, 9, 19, 9, 4};
  auto line = [&](const std::vector<std::string>& cells) {
    std::string text;
    for (std::size_t i = 0; i < cells.size(); ++i)
      text += cells[i] + std::string(widths[i] > cells[i].size() ? widths[i] - cells[i].size() : 0, ' ') + " ";
    return text + "\n";
  };
  std::string text = line({"Session ID", "Display", "Username", "Remote IP", "Date", "Status", "Type"});
  text += line({"----------", "-------", "--------", "---------", "-------------------", "---------", "----"});
  for (const auto& row : rows) text += line(row);
  // The after text goes past the last row, for example a status line that ends the table.
  return text + after;
}

TEST(SessionHistoryTest, RecordsOfAHistoryReply) {
  const std::string reply =
      historyReply({{"a1", "1001", "ann", "10.0.0.1", "2024-01-01 10:00:00", "Running", "vnc"},
                    {"", "1002", "bob", "10.0.0.2", "2024-01-02 10:00:00", "Finished", "vnc"},
                    {"0", "1003", "bob", "10.0.0.3", "2024-01-03 10:00:00", "Finished", "vnc"},
                    {"b2", "1004", "", "", "", "Suspended", ""}},
                   "VQ> 500 ERROR: the history ends here\n");
  const auto records = SessionHistory::recordsOf(reply);
  // Of the four rows, the one with an empty id and the one with id "0" give no record. a1 and b2
  // remain, in reply order.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].first, "a1");
  // The Session ID becomes the key, not a field. Besides the table's columns, a record holds node,
  // options and screensize as empty fields.
  EXPECT_EQ(records[0].second,
            record({{"display", "1001"}, {"username", "ann"}, {"remoteip", "10.0.0.1"}, {"time", "2024-01-01 10:00:00"},
                    {"status", "Running"}, {"node", ""}, {"type", "vnc"}, {"options", ""}, {"screensize", ""}}));
  EXPECT_EQ(records[1].first, "b2");
  EXPECT_EQ(SessionOrder::field(records[1].second, "status"), "Suspended");
  // b2's blank username cell reads as "".
  EXPECT_EQ(SessionOrder::field(records[1].second, "username"), "");

  EXPECT_TRUE(SessionHistory::recordsOf("").empty());
  // A reply without a table, whether empty or a lone error line, yields no records.
  EXPECT_TRUE(SessionHistory::recordsOf("VQ> 500 ERROR: permission denied\n").empty());
}

TEST(ReplyTableTest, RowsOfEveryTableLoader) {
  const std::string reply =
      "VQ> 104 Node list\n"
      "Name  Status Name\n"
      "----- ------ -----\n"
      "n1    up     last\n"
      "      down   x\n"
      "n2    up\n"
      "VQ> 500 ERROR: a reply line after the table\n";
  // The second argument names the key column, and a row whose key cell is blank is skipped. The
  // "VQ> 104" line before the header and the "VQ> 500" line after the rows are not rows.
  const std::vector<VQParser::Row> rows = ReplyTable::rows(reply, "Status");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (VQParser::Row{{"Name", "last"}, {"Status", "up"}}));  // the later "Name" counts
  // n2's row ends before the later Name column, so that cell reads as "".
  EXPECT_EQ(rows[2], (VQParser::Row{{"Name", ""}, {"Status", "up"}}));
  // Keyed by the name: the row with an empty name is skipped.
  EXPECT_EQ(ReplyTable::rows(reply, "Name").size(), 2u);
  // A key column missing from the header gives no rows.
  EXPECT_TRUE(ReplyTable::rows(reply, "Missing").empty());
  // Text without a header and dash line gives no rows.
  EXPECT_TRUE(ReplyTable::rows("no table here\n", "Name").empty());
}

TEST(ServerOperationTest, TheOneFailureRule) {
  struct {
    const char* line;
    bool failure;
  } lines[] = {
      {"VQ> 500 ERROR: unknown session 'x'", true},
      {"VQ> 593 no data", true},
      {"VQ> 599 ", true},
      {"VQ> 5000 ERROR: open3 failed", true},
      {"VQ> 127 ERROR: in a 1xx reply", true},
      {"VQ> 5000 WARNING: check the client", false},
      {"VQ> 500", false},
      {"VQ> 5001 refused", false},
      {"VQ> 50 ERROR:", true},
      {"VQ> 127 Message sent", false},
      {"VQ> 105 ", false},
      {" VQ> 500 ERROR: x", false},
      {"ERROR: x", false},
      {"VQ>  500 ERROR: x", false},
      {"", false},
  };
  // A failure line begins with exactly "VQ> " and a code. Codes 500, 593 and 599 fail when a space
  // follows, even without text, and any code with "ERROR:" fails. A four-digit 5000 or 5001 alone
  // does not, and a leading space or a second space after the prompt is not matched.
  for (const auto& c : lines) EXPECT_EQ(ServerOperation::isFailureLine(c.line), c.failure) << c.line;

  // A status of 0 fails on its own. With status 1, only a failure line in the reply fails,
  // wherever it stands among the other lines.
  EXPECT_TRUE(ServerOperation::failed(0, ""));
  EXPECT_FALSE(ServerOperation::failed(1, ""));
  EXPECT_FALSE(ServerOperation::failed(1, "VQ> 127 Message sent to session a\n"));
  EXPECT_TRUE(ServerOperation::failed(1, "VQ> 127 Message sent to session a\nVQ> 500 ERROR: b is gone\n"));

  ServerOperation::Outcome outcome;
  outcome.status = 0;
  outcome.reply = "text\nVQ> 500 ERROR: one\nVQ> 127 fine\n";
  outcome.stoppedAt = "VQ> 501 ERROR: two";
  EXPECT_TRUE(outcome.failed());
  // serverLines keeps only the failure lines of the reply, then the stoppedAt line, each ending in
  // a newline; "text" and the 127 line are dropped.
  EXPECT_EQ(outcome.serverLines(), "VQ> 500 ERROR: one\nVQ> 501 ERROR: two\n");
  // A refusal built from a reason counts as failed.
  EXPECT_TRUE(ServerOperation::refusal(ServerOperation::Refusal::InvalidValue).failed());

  for (const char* bad : {"a\"b", "a\nb", "a\rb", "tab\there", "\x7f", "\x1b[0m"}) {
    // Double quote, line breaks, tab, DEL and ESC are refused both inside quotes and at a prompt.
    EXPECT_FALSE(ServerOperation::isSendable(bad)) << bad;
    EXPECT_FALSE(ServerOperation::isSendableAtPrompt(bad)) << bad;
  }
  // The std::string of length 3 keeps the NUL byte, where a plain C string would end.
  EXPECT_FALSE(ServerOperation::isSendable(std::string("a\0b", 3)));
  for (const char* good : {"", "0", "plain text, with 'quotes' & <marks>", "caf\xc3\xa9", "a\\b", "\\x"}) {
    // Empty text, non-ASCII UTF-8 bytes and backslashes that are not at the end are all accepted.
    EXPECT_TRUE(ServerOperation::isSendable(good)) << good;
    EXPECT_TRUE(ServerOperation::isSendableAtPrompt(good)) << good;
  }
  // Between double quotes a backslash at the end would escape the closing
  // quote; at a prompt it is sent as typed.
  for (const char* endsInBackslash : {"x9\\", "\\", "a\\\\"}) {
    // "a\\\\" ends in two backslashes and is still refused.
    EXPECT_FALSE(ServerOperation::isSendable(endsInBackslash)) << endsInBackslash;
    EXPECT_TRUE(ServerOperation::isSendableAtPrompt(endsInBackslash)) << endsInBackslash;
  }
  // The longest line is 4096 - 21 - 1, that is 4074 bytes.
  EXPECT_EQ(ServerOperation::longestLine(), 4096u - 21u - 1u);
}

// A ticked value names one session: the list separator of a message, like
// a double quote, would make it name others.
TEST(SessionIds, AnIdNamesOneSessionBetweenDoubleQuotes) {
  for (const char* id : {"S01-abc", "a\\b", "1"}) EXPECT_TRUE(VQServerData::isSessionId(id)) << id;
  // A session id refuses the same quote, newline and trailing backslash as a quoted value, and
  // also any comma, even a lone one.
  for (const char* id : {"A,B", ",", "a\"b", "a\nb", "x9\\"}) EXPECT_FALSE(VQServerData::isSessionId(id)) << id;
}

}  // namespace
