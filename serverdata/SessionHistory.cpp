#include "serverdata/SessionHistory.h"

#include <algorithm>

#include "serverdata/ReplyTable.h"

namespace SessionHistory {
namespace {

// Record field and the reply table's column it comes from, in the order of
// the fields, so that each record is built from its end.
constexpr std::pair<const char*, const char*> kColumns[] = {
    {"display", "Display"}, {"node", "Node"},           {"options", "Options"},
    {"remoteip", "Remote IP"}, {"screensize", "Screensize"}, {"status", "Status"},
    {"time", "Date"},       {"type", "Type"},           {"username", "Username"}};

}  // namespace

std::vector<std::pair<std::string, CacheValue>> recordsOf(std::string_view reply) {
  std::vector<std::pair<std::string, CacheValue>> records;
  records.reserve(static_cast<std::size_t>(std::count(reply.begin(), reply.end(), '\n')));
  ReplyTable::forEachRow(reply, "Session ID", [&](VQParser::Row& row) {
    std::string id = std::move(row.at("Session ID"));
    if (id == "0") return;
    CacheValue::Map record;
    for (const auto& [name, column] : kColumns) {
      auto value = row.find(column);
      record.emplace_hint(record.end(), name, value == row.end() ? std::string() : std::move(value->second));
    }
    records.emplace_back(std::move(id), std::move(record));
  });
  return records;
}

}  // namespace SessionHistory
