#include "serverdata/ReplyTable.h"

namespace ReplyTable {

void forEachRow(std::string_view reply, const std::string& keyColumn,
                const std::function<void(VQParser::Row&)>& take) {
  VQParser parser;
  std::string line;
  std::size_t start = 0;
  while (start < reply.size()) {
    std::size_t end = reply.find('\n', start);
    if (end == std::string_view::npos) end = reply.size();
    const std::string_view text = reply.substr(start, end - start);
    start = end + 1;
    if (text.starts_with("VQ> ")) continue;
    line.assign(text);
    parser.parseLine(line);
    while (std::optional<VQParser::Row> row = parser.shiftHash()) {
      auto key = row->find(keyColumn);
      if (key != row->end() && !key->second.empty()) take(*row);
    }
  }
}

std::vector<VQParser::Row> rows(std::string_view reply, const std::string& keyColumn) {
  std::vector<VQParser::Row> table;
  forEachRow(reply, keyColumn, [&](VQParser::Row& row) { table.push_back(std::move(row)); });
  return table;
}

}  // namespace ReplyTable
