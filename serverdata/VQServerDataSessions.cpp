// The session history of a server data object: loading the server's
// "history" table into "sessionsHash", and the ordered, filtered and paged
// views of it.
#include "commands/ServerOperation.h"
#include "commands/VQServerCommander.h"
#include "serverdata/SessionHistory.h"
#include "serverdata/SessionOrder.h"
#include "serverdata/VQServerData.h"
#include "startup/VIVerezidLog.h"

namespace {

using ServerOperation::Outcome;

// The cache key under which the merged history records live; every session method here reads or
// writes this one entry.
constexpr const char* kSessions = "sessionsHash";

// Any non-empty text, even "0" or "false", selects descending order; only "" keeps ascending.
bool isDescending(const std::string& desc) { return !desc.empty(); }

void log(const std::string& text) { VIVerezidLog::log(text, "DEBUG", "VQServerData"); }

// Runs the history command with line and merges its rows into the cached
// list (into an empty one when replace), adding the ids of the rows to
// ids. A reply that failed changes nothing.
Outcome loadHistory(VQServerData& server, const std::string& line, bool replace, std::vector<std::string>* ids) {
  Outcome outcome = ServerOperation::run(server.getVQServerCommander(), "sessionhistory", {{"historycommand", line}});
  if (outcome.failed()) {
    log("the server refused '" + line + "': " + outcome.serverLines());
    return outcome;
  }
  std::vector<std::pair<std::string, CacheValue>> records = SessionHistory::recordsOf(outcome.reply);
  if (ids) ids->reserve(records.size());
  // With replace the entry is reset to an empty map first, so rows missing from this reply are
  // dropped; otherwise earlier records stay and a row with a known id overwrites its old record.
  CacheValue* cached = replace ? server.cache().store(kSessions, CacheValue::Map{}) : server.cache().retrieve(kSessions);
  for (auto& [id, record] : records) {
    // Stores an empty map whenever the entry is missing or is not a map, for instance after it
    // expired, so that the merge always writes into a map.
    if (!cached || !cached->isMap()) cached = server.cache().store(kSessions, CacheValue::Map{});
    if (!cached) break;  // a deleted record takes nothing
    // The ids come in reply order and only for rows that were merged; an id repeated in the reply
    // is pushed twice.
    if (ids) ids->push_back(id);
    cached->map()[std::move(id)] = std::move(record);
  }
  // Each successful load, even of zero rows, moves the entry's expiry one minute ahead, and that
  // expiry drives the reload in getSessionsList.
  if (cached) server.cache().expire(kSessions, "+1m");
  log("loaded " + std::to_string(records.size()) + " sessions with '" + line + "'");
  return outcome;
}

}  // namespace

Outcome VQServerData::loadSessionsData() {
  Outcome outcome = loadHistory(*this, "history", false, nullptr);
  // Once set, this stops getSessionsList from reloading on expiry; none of these methods clears
  // it.
  if (outcome.failed()) historyRefused_ = true;
  return outcome;
}

Outcome VQServerData::loadRunningSessionsData(std::vector<std::string>& ids) {
  ids.clear();
  // Merges only the running sessions, keeping the others, and a failure here does not set
  // historyRefused_; ids gets only the ids from this reply.
  return loadHistory(*this, "history --status=\"Running\" ", false, &ids);
}

// Leaves an empty map rather than removing the entry, so readers find no records.
void VQServerData::clearSessionsData() { cache_.store(kSessions, CacheValue::Map{}); }

Outcome VQServerData::refreshSessionsData() {
  Outcome outcome = loadHistory(*this, "history", true, nullptr);
  if (outcome.failed()) historyRefused_ = true;
  return outcome;
}

// Counts what is cached without reloading, so it can be 0 before getSessionsList first loads.
long long VQServerData::getSessionsCount() {
  const CacheValue* cached = cache_.retrieve(kSessions);
  const CacheValue::Map* records = cached ? cached->asMap() : nullptr;
  return records ? static_cast<long long>(records->size()) : 0;
}

std::vector<std::string> VQServerData::getSessionsList(long long page, long long perPage, int order,
                                                       const std::string& desc) {
  // An expired entry is reloaded by merging, not replacing, so sessions the server no longer lists
  // stay cached until refreshSessionsData runs.
  if (cache_.isExpired(kSessions) && !historyRefused_) loadSessionsData();
  const CacheValue* cached = cache_.retrieve(kSessions);
  const CacheValue::Map* records = cached ? cached->asMap() : nullptr;
  if (!records) return {};
  // An order of 0 or below falls back to order 1; for example, order -3 with desc "x" sorts by
  // order 1, descending.
  return SessionOrder::orderedPage(*records, order > 0 ? order : 1, isDescending(desc), page, perPage);
}

std::pair<std::vector<std::string>, long long> VQServerData::getSessionsListFilterByUsername(
    const std::string& userName, long long page, long long perPage, int order, const std::string& desc) {
  // Unlike getSessionsList, this never reloads an expired entry; it filters what is cached and
  // returns the page along with the total number of matches.
  const CacheValue* cached = cache_.retrieve(kSessions);
  const CacheValue::Map* records = cached ? cached->asMap() : nullptr;
  if (!records) return {{}, 0};
  SessionOrder::UserPage found = SessionOrder::filterByUser(*records, userName, false, page, perPage,
                                                            order > 0 ? order : 1, isDescending(desc));
  return {std::move(found.ids), found.count};
}

const CacheValue& VQServerData::getSessionHash(const std::string& id) {
  static const CacheValue empty = CacheValue::Map{};
  // An empty id, an unknown id or a record that is not a map all get the static empty map, so the
  // returned reference always stays valid.
  if (id.empty()) return empty;
  const CacheValue* cached = cache_.retrieve(kSessions);
  const CacheValue* record = cached ? cached->find(id) : nullptr;
  return record && record->isMap() ? *record : empty;
}
