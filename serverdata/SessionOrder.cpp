#include "serverdata/SessionOrder.h"

#include <algorithm>
#include <array>
#include <limits>

namespace SessionOrder {
namespace {

const std::string kNone;

constexpr std::array<std::string_view, 15> kPrecedence = {
    "Starting", "Connecting", "Reconnecting", "Reconnected", "Connected", "Running",  "Suspending", "Suspended",
    "Terminating", "Terminated", "Finished", "Exited",     "Failed",    "Error",   "Initial"};

// One id with the texts it is sorted by.
struct Entry {
  const std::string* id;
  std::string_view key;
  std::string_view time;
};

const char* keyField(int order, bool forFilter) {
  switch (order) {
    case 1: return forFilter ? "status" : "time";
    case 2: return "username";
    case 3: return "time";
    case 4: return "node";
    case 5: return "display";
    case 6: return nullptr;  // the id itself
    case 7: return "remoteip";
    default: return "status";
  }
}

// The first position of the page, or the largest position when it lies
// beyond every list.
unsigned long long firstPosition(long long page, long long perPage) {
  const unsigned long long pagesBefore = static_cast<unsigned long long>(page - 1);
  const unsigned long long size = static_cast<unsigned long long>(perPage);
  if (pagesBefore > std::numeric_limits<unsigned long long>::max() / size)
    return std::numeric_limits<unsigned long long>::max();
  return pagesBefore * size;
}

void applyDefaults(long long& page, long long& perPage) {
  if (page < 1) page = 1;
  if (perPage < 1) perPage = 10;
}

}  // namespace

const std::string& field(const CacheValue& record, std::string_view name) {
  const CacheValue* value = record.find(name);
  return value ? value->text() : kNone;
}

int statusRank(std::string_view status) {
  for (std::size_t i = 0; i < kPrecedence.size(); ++i)
    if (kPrecedence[i] == status) return static_cast<int>(i) + 1;
  return 16;
}

bool isRunning(std::string_view status) {
  return status == "Running" || status.starts_with("Start") || status.starts_with("Suspend");
}

namespace {

// ids regrouped by status precedence. One pass to rank, one stable sort:
// the same as taking each rank's ids in a pass of their own.
std::vector<const std::string*> grouped(const Records& records, const std::vector<const std::string*>& ids) {
  std::vector<std::pair<int, const std::string*>> ranked;
  ranked.reserve(ids.size());
  for (const std::string* id : ids) {
    auto record = records.find(*id);
    const CacheValue* status = record == records.end() ? nullptr : record->second.find("status");
    if (status) ranked.emplace_back(statusRank(status->text()), id);
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const std::string*> result;
  result.reserve(ranked.size());
  for (const auto& [rank, id] : ranked) result.push_back(id);
  return result;
}

// The ids of records in an order of ordered(), as pointers to the keys of
// records: a long history is sorted without copying its ids.
std::vector<const std::string*> orderedIds(const Records& records, int order, bool descending, bool forFilter) {
  const char* key = keyField(order, forFilter);
  std::vector<Entry> entries;
  entries.reserve(records.size());
  for (const auto& [id, record] : records)
    entries.push_back({&id, key ? std::string_view(field(record, key)) : std::string_view(id),
                       field(record, "time")});

  // Ascending by the key, except the first order (time descending) and the
  // filters' first order (status descending); ties by time descending,
  // except where the key is the time; remaining ties by id.
  const bool keyDescending = order == 1;
  const bool timeTies = key && std::string_view(key) != "time";
  std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    if (a.key != b.key) return keyDescending ? a.key > b.key : a.key < b.key;
    if (timeTies && a.time != b.time) return a.time > b.time;
    return *a.id < *b.id;
  });

  std::vector<const std::string*> ids;
  ids.reserve(entries.size());
  for (const Entry& entry : entries) ids.push_back(entry.id);
  if (order == 1 && !forFilter) ids = grouped(records, ids);
  if (descending) std::reverse(ids.begin(), ids.end());
  return ids;
}

std::vector<std::string> copies(std::vector<const std::string*>::const_iterator from,
                                std::vector<const std::string*>::const_iterator to) {
  std::vector<std::string> ids;
  ids.reserve(static_cast<std::size_t>(to - from));
  for (; from != to; ++from) ids.push_back(**from);
  return ids;
}

}  // namespace

std::vector<std::string> ordered(const Records& records, int order, bool descending, bool forFilter) {
  const std::vector<const std::string*> ids = orderedIds(records, order, descending, forFilter);
  return copies(ids.begin(), ids.end());
}

std::vector<std::string> orderedPage(const Records& records, int order, bool descending, long long page,
                                     long long perPage) {
  applyDefaults(page, perPage);
  const std::vector<const std::string*> ids = orderedIds(records, order, descending, false);
  const unsigned long long first = firstPosition(page, perPage);
  if (first >= ids.size()) return {};
  const std::size_t end = std::min<unsigned long long>(ids.size(), first + static_cast<unsigned long long>(perPage));
  return copies(ids.begin() + static_cast<std::ptrdiff_t>(first), ids.begin() + static_cast<std::ptrdiff_t>(end));
}

std::vector<std::string> groupByStatus(const Records& records, const std::vector<std::string>& ids) {
  std::vector<const std::string*> pointers;
  pointers.reserve(ids.size());
  for (const std::string& id : ids) pointers.push_back(&id);
  const std::vector<const std::string*> result = grouped(records, pointers);
  return copies(result.begin(), result.end());
}

std::vector<std::string> pageOf(const std::vector<std::string>& ids, long long page, long long perPage) {
  applyDefaults(page, perPage);
  const unsigned long long first = firstPosition(page, perPage);
  if (first >= ids.size()) return {};
  const std::size_t end = std::min<unsigned long long>(ids.size(), first + static_cast<unsigned long long>(perPage));
  return {ids.begin() + static_cast<std::ptrdiff_t>(first), ids.begin() + static_cast<std::ptrdiff_t>(end)};
}

UserPage filterByUser(const Records& records, const std::string& user, bool runningOnly, long long page,
                      long long perPage, int order, bool descending) {
  applyDefaults(page, perPage);
  const unsigned long long first = firstPosition(page, perPage);
  UserPage result;
  for (const std::string* id : orderedIds(records, order, descending, true)) {
    const CacheValue& record = records.find(*id)->second;
    if (field(record, "username") != user) continue;
    if (runningOnly && !isRunning(field(record, "status"))) continue;
    const unsigned long long number = static_cast<unsigned long long>(result.count++);
    if (number >= first && number - first < static_cast<unsigned long long>(perPage)) result.ids.push_back(*id);
  }
  return result;
}

}  // namespace SessionOrder
