/*
 * Exercises the page helpers that build pagination bars, column order links and operation message
 * text, each driven by a PageTemplate made from empty template text and a parameter lookup backed
 * by a map. The tests read back the template variables a helper sets, using "(unset)" to tell a
 * variable never set from one set to an empty string. Where the output is fixed, whole HTML is
 * compared. Where only the window of pages matters, the bar is reduced to a short string of page
 * cells. The message tests pin the escaping applied for a script string and for HTML.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "web/OperationMessages.h"
#include "web/OrderLinks.h"
#include "web/Pagination.h"

namespace {

using Web::PageTemplate;
using Web::TemplateFile;

// The map is moved into the lambda, so the lookup owns its values and outlives the caller's map.
// An absent name yields nullopt, never an empty string, which lets tests tell a missing parameter
// from an empty one.
Web::ParameterLookup parametersOf(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// With empty template text, only variables the helpers set can be read back.
PageTemplate emptyPage() { return PageTemplate(TemplateFile::fromText("", "empty.tmpl")); }

// Returning "(unset)" separates "never set" from "set to empty". In the pagination rows,
// isLastPage is "" on early pages, while FirstPageNumber stays "(unset)" on page 1.
std::string value(const PageTemplate& tmpl, const char* name) {
  const std::string* text = tmpl.get(name);
  return text ? *text : "(unset)";
}

// The page cells of a bar: "[n]" for the current page, "n" for a link,
// "...n" for the jump link.
std::string pageCells(const std::string& bar) {
  // Group 1 takes the number of the current page's span. Group 2 takes the page number from a
  // link's href, and group 3 takes the link text. The " - " separators and the image buttons,
  // whose class is empty, match neither alternative and are skipped.
  static const std::regex cell(
      R"re(<td><span class="current">(\d+)</span></td>|<td><a class="paginationSymbol" href="[^"]*&pageNumber=(\d+)">([^<]*)</a></td>)re");
  std::string out;
  for (auto it = std::sregex_iterator(bar.begin(), bar.end(), cell); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    if (!out.empty()) out += " ";
    if (m[1].matched)
      out += "[" + m[1].str() + "]";
    else
      out += (m[3].str() == "..." ? "..." : "") + m[2].str();
  }
  return out;
}

// 35 items at the default 10 a page make 4 pages. On page 1 the First and Previous buttons are
// bare spans without links, Next points to page 2 and Last to page 4. The template route and the
// direct builder must give the identical text.
TEST(Pagination, FirstOfFourPagesIsThisExactBar) {
  const std::string expected =
      "<table cellpadding='0' cellspacing='0' border='0'>\n"
      "<tr>\n"
      "<td><td><span class=\"\"><img ALT='First' width='17' height='13' border='0' name='b_first' "
      "src='/viverezid/images/buttons/b_first.gif' id='b_first' ></span></td>\n"
      "</td>\n"
      "<td><img src=\"/viverezid/images/shared/1pix-trasp.gif\" width=\"4\" height=\"1\" border=\"0\"></td>"
      "<td><td><span class=\"\"><img ALT='Previous' width='17' height='13' border='0' name='b_previous' "
      "src='/viverezid/images/buttons/b_previous.gif' id='b_previous' ></span></td>\n"
      "</td>\n"
      "<td><img src=\"/viverezid/images/shared/1pix-trasp.gif\" width=\"8\" height=\"1\" border=\"0\"></td>"
      "<td><span class=\"current\">1</span></td>\n"
      "<td class='paginationSymbol'> - </td>\n"
      "<td><a class=\"paginationSymbol\" href=\"?page=body&action=userList&order2=1&pageNumber=2\">2</a></td>\n"
      "<td class='paginationSymbol'> - </td>\n"
      "<td><a class=\"paginationSymbol\" href=\"?page=body&action=userList&order2=1&pageNumber=3\">3</a></td>\n"
      "<td class='paginationSymbol'> - </td>\n"
      "<td><a class=\"paginationSymbol\" href=\"?page=body&action=userList&order2=1&pageNumber=4\">4</a></td>\n"
      "<td><img src=\"/viverezid/images/shared/1pix-trasp.gif\" width=\"8\" height=\"1\" border=\"0\"></td>"
      "<td><td><a class=\"\" href=\"?page=body&action=userList&order2=1&pageNumber=2\"><img ALT='Next' "
      "width='17' height='13' border='0' name='b_next' src='/viverezid/images/buttons/b_next.gif' id='b_next' "
      "src_normal='/viverezid/images/buttons/b_next.gif' src_over='/viverezid/images/buttons/b_next_over.gif' "
      "onMouseOver=\"setImage('b_next', 'over')\" onMouseOut=\"setImage('b_next', 'out')\"></a></td>\n"
      "</td>\n"
      "<td><img src=\"/viverezid/images/shared/1pix-trasp.gif\" width=\"4\" height=\"1\" border=\"0\"></td>"
      "<td><td><a class=\"\" href=\"?page=body&action=userList&order2=1&pageNumber=4\"><img ALT='Last' "
      "width='17' height='13' border='0' name='b_last' src='/viverezid/images/buttons/b_last.gif' id='b_last' "
      "src_normal='/viverezid/images/buttons/b_last.gif' src_over='/viverezid/images/buttons/b_last_over.gif' "
      "onMouseOver=\"setImage('b_last', 'over')\" onMouseOut=\"setImage('b_last', 'out')\"></a></td>\n"
      "</td>\n"
      "</tr>\n"
      "</table>\n";
  PageTemplate tmpl = emptyPage();
  // With no pageNumber parameter, the page is 1 and the size is the default 10.
  auto [page, size] = Actions::createPaginationLinks(tmpl, parametersOf({}), 35, "userList", "&order2=1");
  EXPECT_EQ(page, 1);
  EXPECT_EQ(size, 10);
  EXPECT_EQ(value(tmpl, "paginationLinks"), expected);
  EXPECT_EQ(Actions::htmlCreatePaginationLinks(35, 10, 1, "userList", "&order2=1"), expected);
}

// Rows traced through the helper. A page past the end clamps to the last page ("9" of 4 gives 4, a
// 23-digit number gives 20). "abc", "-3" and "0" fall back to page 1. " 2.9xyz" reads as 2. With
// 20 pages, page 10 shows 8 to 12 plus a jump to 15, and page 3 shows 1 to 5 plus a jump to 8.
// Page 18 has no jump, since 20 is already in view. Near the end the window shifts back, e.g. page
// 5 of 6 shows 2 to 6. One page (5 items) or no items gives no bar at all.
TEST(Pagination, VariablesAndPageWindows) {
  struct {
    long long items;
    const char* pageNumber;  // nullptr: no parameter
    long long shown;
    const char* isLast;
    const char* first;
    const char* prev;
    const char* next;
    const char* last;
    const char* cells;
  } cases[] = {
      {35, nullptr, 1, "", "(unset)", "(unset)", "2", "4", "[1] 2 3 4"},
      {35, "4", 4, "1", "1", "3", "(unset)", "(unset)", "1 2 3 [4]"},
      {35, "9", 4, "1", "1", "3", "(unset)", "(unset)", "1 2 3 [4]"},
      {35, "abc", 1, "", "(unset)", "(unset)", "2", "4", "[1] 2 3 4"},
      {35, "-3", 1, "", "(unset)", "(unset)", "2", "4", "[1] 2 3 4"},
      {35, "0", 1, "", "(unset)", "(unset)", "2", "4", "[1] 2 3 4"},
      {35, " 2.9xyz", 2, "", "1", "1", "3", "4", "1 [2] 3 4"},
      {200, "10", 10, "", "1", "9", "11", "20", "8 9 [10] 11 12 ...15"},
      {200, "17", 17, "", "1", "16", "18", "20", "15 16 [17] 18 19 ...20"},
      {200, "18", 18, "", "1", "17", "19", "20", "16 17 [18] 19 20"},
      {200, "3", 3, "", "1", "2", "4", "20", "1 2 [3] 4 5 ...8"},
      {200, "99999999999999999999999", 20, "1", "1", "19", "(unset)", "(unset)", "16 17 18 19 [20]"},
      {60, "5", 5, "", "1", "4", "6", "6", "2 3 4 [5] 6"},
      {5, nullptr, 1, "1", "(unset)", "(unset)", "(unset)", "(unset)", ""},
      {0, "2", 1, "1", "(unset)", "(unset)", "(unset)", "(unset)", ""},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> parameters;
    // pageNumber is set only when the row gives one, so "absent" is tested apart from any value.
    if (c.pageNumber) parameters["pageNumber"] = c.pageNumber;
    PageTemplate tmpl = emptyPage();
    auto [page, size] = Actions::createPaginationLinks(tmpl, parametersOf(parameters), c.items, "nodeList", "");
    std::string what = std::to_string(c.items) + " items, page " + (c.pageNumber ? c.pageNumber : "absent");
    EXPECT_EQ(page, c.shown) << what;
    EXPECT_EQ(value(tmpl, "pageNumber"), std::to_string(c.shown)) << what;
    // A count of 0 or less is reported as 1 item.
    EXPECT_EQ(value(tmpl, "itemsCount"), std::to_string(c.items > 0 ? c.items : 1)) << what;
    EXPECT_EQ(value(tmpl, "isLastPage"), c.isLast) << what;
    EXPECT_EQ(value(tmpl, "FirstPageNumber"), c.first) << what;
    EXPECT_EQ(value(tmpl, "PrevPageNumber"), c.prev) << what;
    EXPECT_EQ(value(tmpl, "NextPageNumber"), c.next) << what;
    EXPECT_EQ(value(tmpl, "LastPageNumber"), c.last) << what;
    EXPECT_EQ(value(tmpl, "paginationAction"), "nodeList") << what;
    EXPECT_EQ(pageCells(value(tmpl, "paginationLinks")), c.cells) << what;
    // An empty cell list must also mean an empty bar, not merely a bar whose cells the regex
    // missed.
    if (*c.cells == '\0') {
      EXPECT_EQ(value(tmpl, "paginationLinks"), "") << what;
    }
  }
}

// _htmlLinkPage with page 0 makes a span that drops the action and the added parameter. Otherwise
// the added parameter goes between the action and pageNumber. Quotes, angle brackets and spaces
// are percent-encoded, while an existing "%41" and the "&" and "=" separators inside the action
// chain are left as they are.
TEST(Pagination, LinkCellsAndDefaults) {
  struct {
    const char* what;
    std::string cell;
    const char* expected;
  } cases[] = {
      {"a page link", Actions::_htmlLinkPage(3, "3", "sessionList", "paginationSymbol", "", ""),
       "<td><a class=\"paginationSymbol\" href=\"?page=body&action=sessionList&pageNumber=3\">3</a></td>\n"},
      {"the added parameter stands between the chain and the page",
       Actions::_htmlLinkPage(2, "2", "userList", "paginationSymbol", "&order3=2&user=ann", ""),
       "<td><a class=\"paginationSymbol\" href=\"?page=body&action=userList&order3=2&user=ann&pageNumber=2\">2</a></td>\n"},
      {"a span", Actions::_htmlLinkPage(0, "7", "x", "current", "&a=b", ""),
       "<td><span class=\"current\">7</span></td>\n"},
      {"values in the link are percent-encoded",
       Actions::_htmlLinkPage(2, "2", "a\"><script>", "paginationSymbol", "&user=a b\"<x>&v=%41", ""),
       "<td><a class=\"paginationSymbol\" href=\"?page=body&action=a%22%3E%3Cscript%3E&user=a%20b%22%3Cx%3E&v=%41"
       "&pageNumber=2\">2</a></td>\n"},
      {"a chain that carries a parameter keeps its separators",
       Actions::_htmlLinkPage(4, "4", "userList.userList&userName=bob%20o%26x", "paginationSymbol", "", ""),
       "<td><a class=\"paginationSymbol\" href=\"?page=body&action=userList.userList&userName=bob%20o%26x"
       "&pageNumber=4\">4</a></td>\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.cell, c.expected) << c.what;

  // Zero arguments take their defaults: 1 item (no bar), 10 a page, page 1,
  // "undefinedAction".
  EXPECT_EQ(Actions::htmlCreatePaginationLinks(0, 0, 0, "", ""), "");
  // 11 items at the default 10 a page make two pages. The empty action becomes "undefinedAction"
  // in the link.
  std::string bar = Actions::htmlCreatePaginationLinks(11, 0, 0, "", "");
  EXPECT_EQ(pageCells(bar), "[1] 2");
  EXPECT_NE(bar.find("href=\"?page=body&action=undefinedAction&pageNumber=2\""), std::string::npos);
}

// In the orderN parameter, 2 means descending and any other accepted value ascending. The current
// column's link offers the opposite value with an On button, and every other column offers 1 with
// b_orderOff. Details seen in the rows: "0" is absent, "1.0" counts as 1 but addedParameter keeps
// the raw text, and the last orderN wins while an earlier DESC stays. The current pageNumber is
// carried into the links, becoming 0 when it is not a number. A column count of 0 still yields one
// link. A non-numeric value is descending, percent-encoded only in addedParameter.
TEST(OrderLinks, LinksButtonsAndResult) {
  const std::string base = "?page=body&action=userList&pageNumber=";
  struct {
    const char* what;
    std::map<std::string, std::string> parameters;
    int columns;
    int column;
    const char* direction;
    const char* added;
    std::vector<std::pair<std::string, std::string>> links;  // link suffix after "?...&pageNumber=", button
    const char* addName;
    const char* addValue;
  } cases[] = {
      {"no order parameter", {}, 3, 1, "", "", {{"1&order1=2", "b_orderOnDown"}, {"1&order2=1", "b_orderOff"}, {"1&order3=1", "b_orderOff"}}, "", ""},
      {"column 2 descending", {{"order2", "2"}, {"pageNumber", "3"}}, 3, 2, "DESC", "&order2=2",
       {{"3&order1=1", "b_orderOff"}, {"3&order2=1", "b_orderOnUp"}, {"3&order3=1", "b_orderOff"}}, "order2", "2"},
      {"column 1 ascending", {{"order1", "1"}}, 2, 1, "", "&order1=1",
       {{"1&order1=2", "b_orderOnDown"}, {"1&order2=1", "b_orderOff"}}, "order1", "1"},
      {"column 3 ascending, numerically 1", {{"order3", "1.0"}}, 3, 3, "", "&order3=1.0",
       {{"1&order1=1", "b_orderOff"}, {"1&order2=1", "b_orderOff"}, {"1&order3=2", "b_orderOnDown"}}, "order3", "1.0"},
      {"order1 \"0\" counts as absent", {{"order1", "0"}}, 1, 1, "", "", {{"1&order1=2", "b_orderOnDown"}}, "", ""},
      {"the last order parameter wins, DESC stays", {{"order1", "2"}, {"order2", "1"}}, 2, 2, "DESC", "&order2=1",
       {{"1&order1=1", "b_orderOff"}, {"1&order2=2", "b_orderOnDown"}}, "order2", "1"},
      {"a page that is no number", {{"pageNumber", "abc"}}, 1, 1, "", "", {{"0&order1=2", "b_orderOnDown"}}, "", ""},
      {"no column count", {}, 0, 1, "", "", {{"1&order1=2", "b_orderOnDown"}}, "", ""},
      {"the order value is percent-encoded in the added parameter", {{"order1", "x\"&y"}}, 1, 1, "DESC",
       "&order1=x%22%26y", {{"1&order1=1", "b_orderOnUp"}}, "order1", "x\"&y"},
  };
  for (const auto& c : cases) {
    PageTemplate tmpl = emptyPage();
    Actions::SortOrder order = Actions::createOrderLinks(tmpl, parametersOf(c.parameters), "page=body&action=userList", c.columns);
    EXPECT_EQ(order.column, c.column) << c.what;
    EXPECT_EQ(order.direction, c.direction) << c.what;
    EXPECT_EQ(order.addedParameter, c.added) << c.what;
    for (std::size_t i = 0; i < c.links.size(); ++i) {
      std::string column = std::to_string(i + 1);
      EXPECT_EQ(value(tmpl, ("linkOrder" + column).c_str()), base + c.links[i].first) << c.what << " column " << column;
      EXPECT_EQ(value(tmpl, ("buttonOrder" + column).c_str()), c.links[i].second) << c.what << " column " << column;
    }
    // The link after the last expected column must stay unset, so no extra column links are
    // written.
    EXPECT_EQ(value(tmpl, ("linkOrder" + std::to_string(c.links.size() + 1)).c_str()), "(unset)") << c.what;
    EXPECT_EQ(value(tmpl, "addOrderParamName"), c.addName) << c.what;
    EXPECT_EQ(value(tmpl, "addOrderParamValue"), c.addValue) << c.what;
  }
}

// The text goes into a single-quoted script string. Backslashes are doubled and quotes get a
// backslash: input `already \' escaped` becomes `already \\\' escaped`. A newline becomes a space
// and a carriage return becomes the two characters \r. Angle brackets become \x3c and \x3e, so
// "</script>" cannot close the script element.
TEST(OperationMessages, ParseForOperationMessage) {
  struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"add.users.ok-- separator --ann", "add.users.ok-- separator --ann"},
      {"line one\nO'Brien", "line one O\\'Brien"},
      {"already \\' escaped", "already \\\\\\' escaped"},
      // Inputs that would end the script string or the script element.
      {"a\\", "a\\\\"},
      {"\\\\'); alert(1); //", "\\\\\\\\\\'); alert(1); //"},
      {"</script><script>x()</script>", "\\x3c/script\\x3e\\x3cscript\\x3ex()\\x3c/script\\x3e"},
      {"crlf\r\nend", "crlf\\r end"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Actions::parseForOperationMessage(c.text), c.expected) << c.text;
}

// Only lines that begin exactly with "VQ> " count, and the number after it is dropped. "VQ> 201
// User added" gives " User added.<br>", keeping the leading space, while a bare "VQ> 105" gives
// ".<br>". Text with no number, as in "VQ> done", is kept whole. Other lines are dropped. The kept
// text is HTML-escaped, and a trailing \r stays.
TEST(OperationMessages, ServerOperationMessage) {
  struct {
    const char* reply;
    const char* expected;
  } cases[] = {
      {"VQ> 201 User added\nVQ> 105", " User added.<br>.<br>"},
      {"body line\nVQ> 500 ERROR: no such user.\nmore body\n", " ERROR: no such user.<br>"},
      {"VQ> done", "done.<br>"},
      {"VQ>5 no blank\n VQ> 1 indented", ""},
      {"VQ> 400 bad <b>name</b> & \"quote\"", " bad &lt;b&gt;name&lt;/b&gt; &amp; &quot;quote&quot;.<br>"},
      {"VQ> 200 crlf\r\n", " crlf\r.<br>"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Actions::get_server_operation_message(c.reply), c.expected) << c.reply;
}

}  // namespace
