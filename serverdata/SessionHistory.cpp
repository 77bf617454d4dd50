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

}  // namespace

std::vector<std::pair<std::string, CacheValue>> recordsOf(std::string_view reply) {
  std::vector<std::pair<std::string, CacheValue>> records;
  records.reserve(static_cast<std::size_t>(std::count(reply.begin(), reply.end(), '\n')));
  // Where each field's column stands in a row (the last column of its
  // name), found with the first row.
  std::optional<std::array<std::optional<std::size_t>, kFields>> positions;
  std::size_t idPosition = 0;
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
    CacheValue::Map record;
    for (std::size_t f = 0; f < kFields; ++f) {
      const std::optional<std::size_t>& at = (*positions)[f];
      record.emplace_hint(record.end(), kColumns[f].first, at ? std::move(values[*at]) : std::string());
    }
    records.emplace_back(std::move(values[idPosition]), std::move(record));
  });
  return records;
}

}  // namespace SessionHistory
