#include "serverdata/SessionOrder.h"

#include <algorithm>
#include <array>
#include <limits>
#include <tuple>
#include <utility>

namespace SessionOrder {
namespace {

const std::string kNone;

constexpr std::array<std::string_view, 15> kPrecedence = {
    "Starting", "Connecting", "Reconnecting", "Reconnected", "Connected", "Running",  "Suspending", "Suspended",
    "Terminating", "Terminated", "Finished", "Exited",     "Failed",    "Error",   "Initial"};

// One id with the texts it is sorted by, taken out of its record once.
struct Entry {
  const std::string* id;
  std::string_view key;
  std::string_view time;
  int rank;  // status precedence, for the grouped order
};

// How one order compares two entries.
struct Order {
  const char* keyField;  // nullptr: the id itself
  bool keyDescending;    // the first orders: time or status descending
  bool timeTies;         // ties broken by time descending
  bool grouped;          // by status precedence first

  Order(int order, bool forFilter) {
    switch (order) {
      case 1: keyField = forFilter ? "status" : "time"; break;
      case 2: keyField = "username"; break;
      case 3: keyField = "time"; break;
      case 4: keyField = "node"; break;
      case 5: keyField = "display"; break;
      case 6: keyField = nullptr; break;
      case 7: keyField = "remoteip"; break;
      default: keyField = "status";
    }
    keyDescending = order == 1;
    timeTies = keyField && std::string_view(keyField) != "time";
    grouped = order == 1 && !forFilter;
  }

  // Grouped: by rank, then newest first. Otherwise by the key, then newest
  // first where the key is not the time. Remaining ties by id.
  bool operator()(const Entry& a, const Entry& b) const {
    if (grouped && a.rank != b.rank) return a.rank < b.rank;
    if (a.key != b.key) return keyDescending ? a.key > b.key : a.key < b.key;
    if (timeTies && a.time != b.time) return a.time > b.time;
    return *a.id < *b.id;
  }
};

// The entries of the records that keep() accepts. The grouped order leaves
// out records without a status field.
template <typename Keep>
std::vector<Entry> entriesOf(const Records& records, const Order& order, Keep keep) {
  std::vector<Entry> entries;
  entries.reserve(records.size());
  for (const auto& [id, record] : records) {
    if (!keep(record)) continue;
    int rank = 0;
    if (order.grouped) {
      const CacheValue* status = record.find("status");
      if (!status) continue;
      rank = statusRank(status->text());
    }
    entries.push_back({&id, order.keyField ? std::string_view(field(record, order.keyField)) : std::string_view(id),
                       field(record, "time"), rank});
  }
  return entries;
}

bool everyRecord(const CacheValue&) { return true; }

std::vector<std::string> idsOf(std::vector<Entry>::const_iterator from, std::vector<Entry>::const_iterator to,
                               bool reversed) {
  std::vector<std::string> ids;
  ids.reserve(static_cast<std::size_t>(to - from));
  for (auto at = from; at != to; ++at) ids.push_back(*at->id);
  if (reversed) std::reverse(ids.begin(), ids.end());
  return ids;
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

// Positions [first, end) of a list of size entries, and whether any lie in it.
bool pageRange(std::size_t size, long long page, long long perPage, std::size_t& first, std::size_t& end) {
  applyDefaults(page, perPage);
  const unsigned long long start = firstPosition(page, perPage);
  if (start >= size) return false;
  first = static_cast<std::size_t>(start);
  end = static_cast<std::size_t>(std::min<unsigned long long>(size, start + static_cast<unsigned long long>(perPage)));
  return true;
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

std::vector<std::string> ordered(const Records& records, int order, bool descending, bool forFilter) {
  const Order compare(order, forFilter);
  std::vector<Entry> entries = entriesOf(records, compare, everyRecord);
  std::sort(entries.begin(), entries.end(), compare);
  return idsOf(entries.begin(), entries.end(), descending);
}

std::vector<std::string> orderedPage(const Records& records, int order, bool descending, long long page,
                                     long long perPage) {
  const Order compare(order, false);
  std::vector<Entry> entries = entriesOf(records, compare, everyRecord);
  std::size_t first = 0, end = 0;
  if (!pageRange(entries.size(), page, perPage, first, end)) return {};
  // Only the page is put in order: the entries before it are known to be
  // smaller, those after it larger. A descending page is the mirror of an
  // ascending one.
  if (descending) std::tie(first, end) = std::pair(entries.size() - end, entries.size() - first);
  const auto from = entries.begin() + static_cast<std::ptrdiff_t>(first);
  const auto to = entries.begin() + static_cast<std::ptrdiff_t>(end);
  std::nth_element(entries.begin(), from, entries.end(), compare);
  std::partial_sort(from, to, entries.end(), compare);
  return idsOf(from, to, descending);
}

std::vector<std::string> groupByStatus(const Records& records, const std::vector<std::string>& ids) {
  // One pass to rank, one stable sort: the same as taking each rank's ids
  // in a pass of their own.
  std::vector<std::pair<int, const std::string*>> ranked;
  ranked.reserve(ids.size());
  for (const std::string& id : ids) {
    auto record = records.find(id);
    const CacheValue* status = record == records.end() ? nullptr : record->second.find("status");
    if (status) ranked.emplace_back(statusRank(status->text()), &id);
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> grouped;
  grouped.reserve(ranked.size());
  for (const auto& [rank, id] : ranked) grouped.push_back(*id);
  return grouped;
}

std::vector<std::string> pageOf(const std::vector<std::string>& ids, long long page, long long perPage) {
  std::size_t first = 0, end = 0;
  if (!pageRange(ids.size(), page, perPage, first, end)) return {};
  return {ids.begin() + static_cast<std::ptrdiff_t>(first), ids.begin() + static_cast<std::ptrdiff_t>(end)};
}

UserPage filterByUser(const Records& records, const std::string& user, bool runningOnly, long long page,
                      long long perPage, int order, bool descending) {
  const Order compare(order, true);
  // The user's sessions are picked first; only they are sorted.
  std::vector<Entry> entries = entriesOf(records, compare, [&](const CacheValue& record) {
    return field(record, "username") == user && (!runningOnly || isRunning(field(record, "status")));
  });
  std::sort(entries.begin(), entries.end(), compare);
  if (descending) std::reverse(entries.begin(), entries.end());
  UserPage result;
  result.count = static_cast<long long>(entries.size());
  std::size_t first = 0, end = 0;
  if (pageRange(entries.size(), page, perPage, first, end))
    result.ids = idsOf(entries.begin() + static_cast<std::ptrdiff_t>(first),
                       entries.begin() + static_cast<std::ptrdiff_t>(end), false);
  return result;
}

}  // namespace SessionOrder
