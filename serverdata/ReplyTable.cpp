#include "serverdata/ReplyTable.h"

namespace ReplyTable {

std::vector<VQParser::Row> rows(std::string_view reply, const std::string& keyColumn) {
  std::vector<VQParser::Row> table;
  VQParser parser;
  std::size_t start = 0;
  while (start < reply.size()) {
    std::size_t end = reply.find('\n', start);
    if (end == std::string_view::npos) end = reply.size();
    const std::string_view line = reply.substr(start, end - start);
    start = end + 1;
    if (line.starts_with("VQ> ")) continue;
    parser.parseLine(std::string(line));
    while (std::optional<VQParser::Row> row = parser.shiftHash()) {
      auto key = row->find(keyColumn);
      if (key != row->end() && !key->second.empty()) table.push_back(std::move(*row));
    }
  }
  return table;
}

}  // namespace ReplyTable
