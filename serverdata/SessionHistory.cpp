#include "serverdata/SessionHistory.h"

#include <algorithm>
#include <array>
#include <optional>

#include "serverdata/ReplyTable.h"

namespace SessionHistory {
namespace {

// Record field and the reply table's column it comes from, in the order of
// the fields, so that each record is built from its end.
constexpr std::pair<const char*, const char*> kColumns[] = {
    {"display", "Display"}, {"node", "Node"},           {"options", "Options"},
    {"remoteip", "Remote IP"}, {"screensize", "Screensize"}, {"status", "Status"},
    {"time", "Date"},       {"type", "Type"},           {"username", "Username"}};
constexpr std::size_t kFields = std::size(kColumns);
// A record's map keeps its fields in this order.
static_assert(std::ranges::is_sorted(kColumns, {}, [](const auto& column) { return std::string_view(column.first); }));

// The number of line ends in text (memchr runs far faster than a loop
// over every byte of a long reply).
std::size_t lineEnds(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) ++count;
  return count;
}

}  // namespace

std::vector<std::pair<std::string, CacheValue>> recordsOf(std::string_view reply) {
  std::vector<std::pair<std::string, CacheValue>> records;
  records.reserve(lineEnds(reply));
  // Where each field's column stands in a row (the last column of its
  // name), found with the first row.
  std::optional<std::array<std::optional<std::size_t>, kFields>> positions;
  std::size_t idPosition = 0;
  // Every field, each "" until a column fills it.
  CacheValue::Map blank;
  for (const auto& [field, column] : kColumns) blank.emplace_hint(blank.end(), field, std::string());
  ReplyTable::forEachRow(reply, "Session ID", [&](const std::vector<std::string>& columns,
                                                 std::vector<std::string>& values) {
    if (!positions) {
      positions.emplace();
      for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i] == "Session ID") idPosition = i;
        for (std::size_t f = 0; f < kFields; ++f)
          if (columns[i] == kColumns[f].second) (*positions)[f] = i;
      }
    }
    if (values[idPosition] == "0") return;
    // A copy of the blank record takes its shape without a key comparison;
    // the fields are then filled in their order.
    CacheValue::Map record = blank;
    auto field = record.begin();
    for (std::size_t f = 0; f < kFields; ++f, ++field)
      if (const std::optional<std::size_t>& at = (*positions)[f]) field->second = CacheValue(std::move(values[*at]));
    records.emplace_back(std::move(values[idPosition]), std::move(record));
  });
  return records;
}

}  // namespace SessionHistory
