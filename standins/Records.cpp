/*
 * Turns record-file text into records and back: parseRecords splits the text into lines, skips
 * empty and "#" lines and unescapes each field, and formatRecord escapes each field by the same
 * rules that parseRecords undoes.
 */
#include "standins/Records.h"

#include <string_view>
#include <utility>

namespace standin {

std::vector<Record> parseRecords(const std::string& text) {
  std::vector<Record> records;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line = std::string_view(text).substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    // Every kept line has at least one field and each "|" adds one, so "a||b" gives three fields,
    // the middle one empty.
    Record record(1);
    record.reserve(16);
    // Runs of plain bytes are copied whole; "|" starts a field and a
    // backslash takes the next byte ("n": a line end) as it is.
    for (std::size_t i = 0; i < line.size();) {
      std::size_t stop = i;
      while (stop < line.size() && line[stop] != '|' && line[stop] != '\\') ++stop;
      record.back().append(line.substr(i, stop - i));
      if (stop == line.size()) break;
      if (line[stop] == '|') {
        record.emplace_back();
        i = stop + 1;
      } else if (stop + 1 < line.size()) {
        const char next = line[stop + 1];
        record.back() += next == 'n' ? '\n' : next;
        i = stop + 2;
      } else {
        record.back() += '\\';
        i = stop + 1;
      }
    }
    records.push_back(std::move(record));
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
