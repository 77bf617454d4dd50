#include "serverdata/SessionHistory.h"

#include "serverdata/ReplyTable.h"

namespace SessionHistory {
namespace {

// Record field and the reply table's column it comes from.
constexpr std::pair<const char*, const char*> kColumns[] = {
    {"display", "Display"}, {"username", "Username"}, {"remoteip", "Remote IP"},
    {"time", "Date"},       {"status", "Status"},     {"node", "Node"},
    {"type", "Type"},       {"options", "Options"},   {"screensize", "Screensize"}};

}  // namespace

std::vector<std::pair<std::string, CacheValue>> recordsOf(std::string_view reply) {
  std::vector<std::pair<std::string, CacheValue>> records;
  for (VQParser::Row& row : ReplyTable::rows(reply, "Session ID")) {
    std::string id = row.at("Session ID");
    if (id == "0") continue;
    CacheValue::Map record;
    for (const auto& [name, column] : kColumns) {
      auto value = row.find(column);
      record.emplace(name, value == row.end() ? std::string() : std::move(value->second));
    }
    records.emplace_back(std::move(id), std::move(record));
  }
  return records;
}

}  // namespace SessionHistory
