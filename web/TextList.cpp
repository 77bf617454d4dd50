#include "web/TextList.h"

namespace Web {

TextList::TextList(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    items_.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  while (!items_.empty() && items_.back().empty()) items_.pop_back();
}

const std::string& TextList::at(std::size_t position) const {
  static const std::string none;
  return position < items_.size() ? items_[position] : none;
}

std::size_t TextList::find(std::string_view item) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == item) return i;
  return items_.size();
}

}  // namespace Web
