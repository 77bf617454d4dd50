/*
 * Sorts name/record pairs by pointer, then copies out only the names of one page.
 */
#include "serverdata/NameList.h"

#include <algorithm>

#include "managerdb/RecordFields.h"

namespace NameList {

std::vector<std::string> orderedPage(const CacheValue::Map& records, std::string_view field, bool descending,
                                     long long page, long long perPage) {
  if (page < 1) page = 1;
  if (perPage < 1) perPage = 10;
  // (sort text, name); the map gives the names in ascending order.
  std::vector<std::pair<const std::string*, const std::string*>> keyed;
  keyed.reserve(records.size());
  for (const auto& [name, record] : records)
    keyed.emplace_back(field.empty() ? &name : &RecordFields::text(&record, field), &name);
  // A stable sort keeps the map's name order among equal fields. Ordering by name needs no sort.
  if (!field.empty())
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
  // Reversing after the sort also reverses the name order of ties.
  if (descending) std::reverse(keyed.begin(), keyed.end());

  std::vector<std::string> names;
  const auto size = static_cast<long long>(keyed.size());
  // With 25 names and perPage 10, page 3 gives names 20–24, and page 4 fails this test and gives
  // none.
  if ((page - 1) > size / perPage) return names;
  const long long start = (page - 1) * perPage;
  for (long long i = start; i < size && i < start + perPage; ++i) names.push_back(*keyed[i].second);
  return names;
}

}  // namespace NameList
