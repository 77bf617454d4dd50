// The reply table parser, fed line by line as the commands feed it: rows as
// maps, and the same rows as values in column order.
//
// Input: the first byte's low bit says whether lines keep their line end;
// then the reply's text.
#include <set>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "link/VQParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fuzz::Input input(data, size);
  const bool keepLineEnds = input.byte() & 1;
  std::string_view text = input.rest();

  VQParser byRow, byValues;
  std::set<std::string> columns;
  bool firstRow = true;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::size_t taken = end == std::string_view::npos ? text.size() : end + 1;
    std::string line(text.substr(0, keepLineEnds ? taken : std::min(taken, end)));
    text.remove_prefix(taken);
    byRow.parseLine(line);
    const std::optional<std::vector<std::string>> values = byValues.parseLineValues(line);
    std::optional<VQParser::Row> row = byRow.shiftHash();
    Fuzz::check(row.has_value() == values.has_value(), "both ways yield a row for the same line", line);
    Fuzz::check(!byRow.shiftHash(), "one line yields at most one row", line);
    if (!row) continue;

    // Every row has the same columns, each value is a piece of its own
    // line without blanks around it, and the values in column order are
    // the row's (the later of two equal headings wins in the row).
    std::set<std::string> names;
    for (const auto& [name, value] : *row) {
      names.insert(name);
      Fuzz::check(!name.empty() && name.front() != ' ' && name.back() != ' ', "a column name is trimmed", name);
      Fuzz::check(line.find(value) != std::string::npos, "a value is a piece of its line", value);
      Fuzz::check(value.empty() || (value.front() != ' ' && value.back() != ' '), "a value is trimmed", value);
    }
    if (firstRow) columns = names;
    firstRow = false;
    Fuzz::check(names == columns, "every row has the same columns");
    const std::vector<std::string>& order = byValues.columns();
    Fuzz::check(values->size() == order.size(), "a value for every column");
    VQParser::Row fromValues;
    for (std::size_t i = 0; i < order.size(); ++i) fromValues[order[i]] = (*values)[i];
    Fuzz::check(fromValues == *row, "the values in column order are the row", line);
  }
  return 0;
}
