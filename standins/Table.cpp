#include "standins/Table.h"

#include <algorithm>

namespace standin {
namespace {

std::size_t extraWidth(const std::string& heading) {
  if (heading == "Value") return 10;
  if (heading == "Node") return 15;
  return 0;
}

// Appends the cells joined by single blanks, each but the last padded to
// its width, and a line end; count cells are written, missing ones empty.
void appendLine(std::string& text, const std::vector<std::string>& cells, const std::vector<std::size_t>& widths,
                std::size_t count) {
  const std::size_t start = text.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    const std::size_t size = i < cells.size() ? cells[i].size() : 0;
    if (i < cells.size()) text += cells[i];
    if (i + 1 < count && size < widths[i]) text.append(widths[i] - size, ' ');
  }
  while (text.size() > start && text.back() == ' ') text.pop_back();
  text += '\n';
}

}  // namespace

std::string formatTable(const std::vector<std::string>& headings,
                        const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> dashes(headings.size()), slots(headings.size());
  for (std::size_t i = 0; i < headings.size(); ++i) {
    std::size_t widest = 0;
    for (const std::vector<std::string>& row : rows)
      if (i < row.size()) widest = std::max(widest, row[i].size());
    std::size_t extra = extraWidth(headings[i]);
    // At least two dashes per group, so that the line reads as a separator.
    dashes[i] = std::max({headings[i].size(), widest > extra ? widest - extra : 0, std::size_t{2}});
    slots[i] = dashes[i] + extra;
  }
  std::string text;
  std::size_t lineLength = headings.size() + 1;
  for (std::size_t slot : slots) lineLength += slot;
  text.reserve((rows.size() + 2) * lineLength);
  appendLine(text, headings, dashes, headings.size());
  std::vector<std::string> separator;
  for (std::size_t width : dashes) separator.push_back(std::string(width, '-'));
  appendLine(text, separator, dashes, headings.size());
  for (const std::vector<std::string>& row : rows) appendLine(text, row, slots, headings.size());
  return text;
}

}  // namespace standin
