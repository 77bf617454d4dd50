#include "standins/Records.h"

namespace standin {

std::vector<Record> parseRecords(const std::string& text) {
  std::vector<Record> records;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    Record record(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
      char c = line[i];
      if (c == '|') {
        record.emplace_back();
      } else if (c == '\\' && i + 1 < line.size()) {
        char next = line[++i];
        record.back() += next == 'n' ? '\n' : next;
      } else {
        record.back() += c;
      }
    }
    records.push_back(record);
  }
  return records;
}

std::string formatRecord(const Record& record) {
  std::string line;
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (i > 0) line += '|';
    for (char c : record[i]) {
      if (c == '|' || c == '\\') line += '\\';
      if (c == '\n') {
        line += "\\n";
        continue;
      }
      line += c;
    }
  }
  return line + "\n";
}

}  // namespace standin
