#include "serverdata/ReplyTable.h"

namespace ReplyTable {

void forEachRow(std::string_view reply, const std::string& keyColumn,
                const std::function<void(const std::vector<std::string>& columns,
                                         std::vector<std::string>& values)>& take) {
  VQParser parser;
  // The position of the key column (the last of that name), once known.
  std::size_t key = 0;
  bool keyFound = false, columnsRead = false;
  std::size_t start = 0;
  while (start < reply.size()) {
    std::size_t end = reply.find('\n', start);
    if (end == std::string_view::npos) end = reply.size();
    const std::string_view text = reply.substr(start, end - start);
    start = end + 1;
    if (text.starts_with("VQ> ")) continue;
    std::optional<std::vector<std::string>> values = parser.parseLineValues(text);
    if (!values) continue;
    const std::vector<std::string>& columns = parser.columns();
    if (!columnsRead) {
      columnsRead = true;
      for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i] == keyColumn) key = i, keyFound = true;
    }
    if (keyFound && !(*values)[key].empty()) take(columns, *values);
  }
}

std::vector<VQParser::Row> rows(std::string_view reply, const std::string& keyColumn) {
  std::vector<VQParser::Row> table;
  forEachRow(reply, keyColumn, [&](const std::vector<std::string>& columns, std::vector<std::string>& values) {
    VQParser::Row row;
    for (std::size_t i = 0; i < columns.size(); ++i) row[columns[i]] = std::move(values[i]);
    table.push_back(std::move(row));
  });
  return table;
}

}  // namespace ReplyTable
