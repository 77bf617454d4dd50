#include "standins/Table.h"

#include <algorithm>

namespace standin {
namespace {

std::size_t extraWidth(const std::string& heading) {
  if (heading == "Value") return 10;
  if (heading == "Node") return 15;
  return 0;
}

std::string padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// The cells joined by single blanks, each but the last padded to its width.
std::string line(const std::vector<std::string>& cells, const std::vector<std::size_t>& widths) {
  std::string text;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) text += ' ';
    text += i + 1 < cells.size() ? padded(cells[i], widths[i]) : cells[i];
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text + "\n";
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
  std::string text = line(headings, dashes);
  std::vector<std::string> separator;
  for (std::size_t width : dashes) separator.push_back(std::string(width, '-'));
  text += line(separator, dashes);
  for (std::vector<std::string> row : rows) {
    row.resize(headings.size());
    text += line(row, slots);
  }
  return text;
}

}  // namespace standin
