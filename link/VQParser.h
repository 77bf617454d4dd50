#pragma once
// Reads one column-aligned table of a server reply, line by line:
//
//   Name   Id          heading line (the last line before the dashes)
//   -----  --          dash groups, one per column
//   abc    1           one row per line
//
// Each dash group gives a column: its heading text above the group names
// it, its length is the column's width, and one separator character follows
// it. A "Value" column reads 10 and a "Node" column 15 characters past its
// dash group, because the server's values overflow those groups.
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class VQParser {
 public:
  // Column name to the value text of one table line.
  using Row = std::map<std::string, std::string>;

  // Takes one line of the reply, without its line end.
  void parseLine(const std::string& line);

  // The oldest row not yet taken, or nothing.
  std::optional<Row> shiftHash();

  // Takes one line as parseLine does, but hands the row it yields (if any)
  // straight back as its values in the order of columns(), without
  // queuing it: long tables are read without a map per row.
  std::optional<std::vector<std::string>> parseLineValues(std::string_view line);
  // The column names, in order, once the separator line has been read.
  const std::vector<std::string>& columns() const { return fieldName_; }

 private:
  void readColumns(std::string heading, std::string separator);
  Row parseRow(const std::string& line) const;
  std::vector<std::string> parseValues(std::string_view line) const;

  // 0 before the dash line, 2 while reading rows, 3 after the table.
  int status_ = 0;
  std::string lastLine_;
  std::vector<std::string> fieldName_;
  std::vector<std::size_t> fieldLength_;
  std::deque<Row> hashes_;
};
