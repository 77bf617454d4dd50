/*
 * Splits once at construction; at hands out a reference to a static empty string beyond the end,
 * so the result stays valid after the call.
 */
#include "web/TextList.h"

#include "startup/TextFields.h"

namespace Web {

TextList::TextList(std::string_view text) : items_(TextFields::split(text, ';')) {}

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
