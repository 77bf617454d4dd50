// The reply table parser on fixed tables, fed line by line as callers do.
#include <gtest/gtest.h>

#include "link/VQParser.h"

namespace {

using Row = VQParser::Row;

// Feeds the lines one at a time and, after each, takes every row the parser has ready, so rows
// come out in table order just as callers get them.
std::vector<Row> parse(const std::vector<std::string>& lines) {
  VQParser parser;
  std::vector<Row> rows;
  for (const std::string& line : lines) {
    parser.parseLine(line);
    while (std::optional<Row> row = parser.shiftHash()) rows.push_back(*row);
  }
  return rows;
}

TEST(VQParserTest, TurnsTableLinesIntoRowsKeyedByTheHeadings) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::vector<Row> rows;
  };
  // Column widths come from the dash groups. In "two columns" Name spans five characters, so
  // "longer" is cut to "longe"; Id spans the two characters after the blank, which in "longer 22"
  // hold " 2", trimmed to "2". A Value column adds ten to its five dashes, so fifteen characters
  // of "a value of fifteen" are kept, and a Node column adds fifteen.
  const Case cases[] = {
      {"two columns", {"Name  Id", "----- --", "abc   1", "longer 22"},
       {{{"Name", "abc"}, {"Id", "1"}}, {{"Name", "longe"}, {"Id", "2"}}}},
      {"only the last line before the dashes names the columns",
       {"VQ> 104 Node list follows", "ignored heading", "A    B", "---- ----", "x    y"},
       {{{"A", "x"}, {"B", "y"}}}},
      {"a Value column reads ten characters past its dashes",
       {"Key   Value", "----- -----", "k1    a value of fifteen", "k2    short"},
       {{{"Key", "k1"}, {"Value", "a value of fift"}}, {{"Key", "k2"}, {"Value", "short"}}}},
      {"a Node column reads fifteen characters past its dashes",
       {"Node Status", "---- ------", "vq-node-01.example  active", "n1                  idle"},
       {{{"Node", "vq-node-01.example"}, {"Status", "active"}}, {{"Node", "n1"}, {"Status", "idle"}}}},
      {"\"--\" and \"---\" are no dash lines; \"----\" is", {"A", "--", "---", "B", "----", "row"},
       {{{"B", "row"}}}},
      {"dash groups may be joined by + and tabs", {"A  B  C  D", "-- --+--\t--", "1  2  3  4"},
       {{{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}}}},
      {"two blanks between groups shift later columns left",
       {"Name   Id", "-----  ---", "abc    123"}, {{{"Name", "abc"}, {"Id", "12"}}}},
      {"a dash group under a blank heading adds no column", {"A     C", "-- -- --", "a1 b2 c3"},
       {{{"A", "a1"}, {"C", "b2"}}}},
      {"only blanks are trimmed", {"A   B", "--- ---", "\tx   y "}, {{{"A", "\tx"}, {"B", "y"}}}},
      {"an empty line is a row of empty values", {"A  B", "-- --", ""}, {{{"A", ""}, {"B", ""}}}},
      {"a reply line after the table is sliced like a row", {"A   B", "--- ---", "VQ> 105 "},
       {{{"A", "VQ>"}, {"B", "105"}}}},
      {"a line holding only a line end ends the table", {"A", "----", "1", "\n", "2"}, {{{"A", "1"}}}},
      {"a second dash line is an ordinary row", {"A", "----", "----"}, {{{"A", "----"}}}},
      {"a dash line first gives rows without columns", {"----", "abc"}, {Row{}}},
      {"no dash line, no rows", {"A B", "1 2"}, {}},
      {"the later of two equal headings wins", {"A  A", "-- --", "1  2"}, {{{"A", "2"}}}},
      {"line ends on the heading and dash lines are ignored", {"A  B\n", "-- --\n", "1  2"},
       {{{"A", "1"}, {"B", "2"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parse(c.lines), c.rows);
  }
}

// Rows stay queued until shiftHash takes them, oldest first; with none left it gives std::nullopt.
TEST(VQParserTest, RowsWaitUntilTaken) {
  VQParser parser;
  for (const char* line : {"A", "----", "1", "2"}) parser.parseLine(line);
  EXPECT_EQ(parser.shiftHash(), (Row{{"A", "1"}}));
  EXPECT_EQ(parser.shiftHash(), (Row{{"A", "2"}}));
  EXPECT_EQ(parser.shiftHash(), std::nullopt);
}

}  // namespace
