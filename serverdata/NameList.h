#pragma once
// Ordering and paging of the cached user and node lists: name to record (a
// map of text fields). Comparisons are bytewise; a field a record lacks
// counts as "". Only the names of the asked page are copied, so a long
// list stays cheap to page.
#include <string>
#include <string_view>
#include <vector>

#include "managerdb/CacheValue.h"

namespace NameList {

// Page page (from 1; below 1 counts as 1) of perPage names (below 1
// counts as 10) of records ordered by the text of field, or by name when
// field is empty. Records with equal fields keep name order; descending
// reverses the whole order.
std::vector<std::string> orderedPage(const CacheValue::Map& records, std::string_view field, bool descending,
                                     long long page, long long perPage);

}  // namespace NameList
