#pragma once
// Lists kept in texts: every item is followed by ";" ("s1;s2;"). Several
// entries of the manager cache record hold parallel lists this way, whose
// items belong together by position. Every such list is read through here,
// so lists of different lengths never fail: a missing position reads "".
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Web {

class TextList {
 public:
  // Splits text at ";" and drops the empty items at its end.
  explicit TextList(std::string_view text);

  std::size_t size() const { return items_.size(); }
  // The item at position (from 0), or "" beyond the end.
  const std::string& at(std::size_t position) const;
  // The first position whose item is exactly item, or size() when none is.
  std::size_t find(std::string_view item) const;

 private:
  std::vector<std::string> items_;
};

}  // namespace Web
