// The session history of a server data object: loading the server's
// "history" table into "sessionsHash", and the ordered, filtered and paged
// views of it.
#include "commands/VQServerCommander.h"
#include "serverdata/SessionHistory.h"
#include "serverdata/SessionOrder.h"
#include "serverdata/VQServerData.h"
#include "startup/VIVerezidLog.h"

namespace {

constexpr const char* kSessions = "sessionsHash";

bool isDescending(const std::string& desc) { return !desc.empty(); }

// Runs the history command with line and merges its rows into the cached
// list; returns the ids of the rows.
std::vector<std::string> loadHistory(VQServerData& server, const std::string& line) {
  VQServerCommander& connection = server.getVQServerCommander();
  connection.exec("sessionhistory", {{"historycommand", line}});
  const std::string reply = connection.getResult().value_or("");

  std::vector<std::pair<std::string, CacheValue>> records = SessionHistory::recordsOf(reply);
  std::vector<std::string> ids;
  ids.reserve(records.size());
  CacheValue* cached = server.cache().retrieve(kSessions);
  for (auto& [id, record] : records) {
    if (!cached || !cached->isMap()) cached = server.cache().store(kSessions, CacheValue::Map{});
    if (!cached) break;  // a deleted record takes nothing
    cached->map()[id] = std::move(record);
    ids.push_back(std::move(id));
  }
  if (cached) server.cache().expire(kSessions, "+1m");
  VIVerezidLog::log("loaded " + std::to_string(ids.size()) + " sessions with '" + line + "'", "DEBUG",
                    "VQServerData");
  return ids;
}

}  // namespace

void VQServerData::loadSessionsData() { loadHistory(*this, "history"); }

std::vector<std::string> VQServerData::loadRunningSessionsData() {
  return loadHistory(*this, "history --status=\"Running\" ");
}

void VQServerData::clearSessionsData() { cache_.store(kSessions, CacheValue::Map{}); }

void VQServerData::refreshSessionsData() {
  clearSessionsData();
  loadSessionsData();
}

long long VQServerData::getSessionsCount() {
  const CacheValue* cached = cache_.retrieve(kSessions);
  const CacheValue::Map* records = cached ? cached->asMap() : nullptr;
  return records ? static_cast<long long>(records->size()) : 0;
}

std::vector<std::string> VQServerData::getSessionsList(long long page, long long perPage, int order,
                                                       const std::string& desc) {
  if (cache_.isExpired(kSessions)) loadSessionsData();
  const CacheValue* cached = cache_.retrieve(kSessions);
  const CacheValue::Map* records = cached ? cached->asMap() : nullptr;
  if (!records) return {};
  return SessionOrder::orderedPage(*records, order > 0 ? order : 1, isDescending(desc), page, perPage);
}

std::pair<std::vector<std::string>, long long> VQServerData::getSessionsListFilterByUsername(
    const std::string& userName, long long page, long long perPage, int order, const std::string& desc) {
  const CacheValue* cached = cache_.retrieve(kSessions);
  const CacheValue::Map* records = cached ? cached->asMap() : nullptr;
  if (!records) return {{}, 0};
  SessionOrder::UserPage found = SessionOrder::filterByUser(*records, userName, false, page, perPage,
                                                            order > 0 ? order : 1, isDescending(desc));
  return {std::move(found.ids), found.count};
}

const CacheValue& VQServerData::getSessionHash(const std::string& id) {
  static const CacheValue empty = CacheValue::Map{};
  if (id.empty()) return empty;
  const CacheValue* cached = cache_.retrieve(kSessions);
  const CacheValue* record = cached ? cached->find(id) : nullptr;
  return record && record->isMap() ? *record : empty;
}
