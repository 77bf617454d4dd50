/*
 * Finds rows of a configure reply by key, using the generic table reader, and picks single cells
 * out of them.
 */
#include "serverdata/ConfigurationTable.h"

#include "serverdata/ReplyTable.h"

namespace ConfigurationTable {

std::optional<std::string> cell(const VQParser::Row& row, const char* column) {
  auto found = row.find(column);
  if (found == row.end()) return std::nullopt;
  return found->second;
}

void forEachKey(std::string_view reply, const std::function<void(const std::string&, const VQParser::Row&)>& take) {
  while (reply.ends_with("\n\n")) reply.remove_suffix(1);
  ReplyTable::forEachTableRow(reply, [&](const std::vector<std::string>& columns, std::vector<std::string>& values) {
    const VQParser::Row row = ReplyTable::rowOf(columns, values);
    std::string key = cell(row, "Key").value_or("");
    // A missing Key column counts like an empty one.
    if (key.empty()) key = cell(row, "Name").value_or("");
    take(key, row);
  });
}

std::optional<std::string> cellOfKey(std::string_view reply, const std::string& key, const char* column) {
  std::optional<std::string> found;
  bool seen = false;
  forEachKey(reply, [&](const std::string& rowKey, const VQParser::Row& row) {
    // Only the first matching row counts. If it lacks the column, the result stays empty even when
    // a later row with that key has it.
    if (seen || rowKey != key) return;
    seen = true;
    found = cell(row, column);
  });
  return found;
}

}  // namespace ConfigurationTable
