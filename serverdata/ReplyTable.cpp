/*
 * Splits a reply into lines, skips server reply lines, and hands each parsed table row on, either
 * raw, filtered on a key column, or collected as maps.
 */
#include "serverdata/ReplyTable.h"

namespace ReplyTable {

void forEachTableRow(std::string_view reply, const RowTaker& take) {
  // One parser serves the whole reply, so the columns it learns from the heading apply to every
  // later line.
  VQParser parser;
  std::size_t start = 0;
  while (start < reply.size()) {
    std::size_t end = reply.find('\n', start);
    if (end == std::string_view::npos) end = reply.size();
    const std::string_view text = reply.substr(start, end - start);
    // A last line without a line end runs to the end of the reply.
    start = end + 1;
    if (text.starts_with("VQ> ")) continue;
    std::optional<std::vector<std::string>> values = parser.parseLineValues(text);
    // Lines the parser yields no values for are not passed on.
    if (values) take(parser.columns(), *values);
  }
}

void forEachRow(std::string_view reply, const std::string& keyColumn, const RowTaker& take) {
  // The position of the key column (the last of that name), once known.
  std::size_t key = 0;
  bool keyFound = false, columnsRead = false;
  forEachTableRow(reply, [&](const std::vector<std::string>& columns, std::vector<std::string>& values) {
    if (!columnsRead) {
      columnsRead = true;
      // The key position is taken from the first row's columns. A later column with the same name
      // overwrites the position, so the last one wins.
      for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i] == keyColumn) key = i, keyFound = true;
    }
    // When keyColumn is absent, keyFound stays false and every row is dropped.
    if (keyFound && !values[key].empty()) take(columns, values);
  });
}

VQParser::Row rowOf(const std::vector<std::string>& columns, std::vector<std::string>& values) {
  VQParser::Row row;
  // Assigning in column order makes a later duplicate column name replace the earlier value.
  for (std::size_t i = 0; i < columns.size(); ++i) row[columns[i]] = std::move(values[i]);
  return row;
}

std::vector<VQParser::Row> rows(std::string_view reply, const std::string& keyColumn) {
  std::vector<VQParser::Row> table;
  forEachRow(reply, keyColumn, [&](const std::vector<std::string>& columns, std::vector<std::string>& values) {
    table.push_back(rowOf(columns, values));
  });
  return table;
}

}  // namespace ReplyTable
