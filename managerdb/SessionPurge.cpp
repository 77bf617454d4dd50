#include "managerdb/SessionPurge.h"

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "startup/VIVerezidLog.h"

namespace SessionPurge {
namespace {

constexpr const char* kModule = "SessionPurge";
// "vq_" + a browser-session id of 32 characters + "_".
constexpr std::size_t kPrefixLength = 3 + 32 + 1;

// The time of the last purge (seconds, to the minute); 0 when there was
// none, nothing when the database cannot be read.
std::optional<long long> lastPurge(Database& db) {
  Statement version(db, "PRAGMA user_version");
  if (!version || version.step() != SQLITE_ROW) return std::nullopt;
  return version.number(0) * 60;
}

// The browser-session id of a row id, or "" for a row of no browser session.
std::string browserSessionOf(const std::string& rowId) {
  if (rowId.size() <= kPrefixLength || rowId.compare(0, 3, "vq_") != 0 || rowId[kPrefixLength - 1] != '_') return "";
  return rowId.substr(3, kPrefixLength - 4);
}

// The latest access time of every browser session with a readable row.
bool latestAccesses(SessionStore& store, std::map<std::string, long long>& latest) {
  Statement rows(store.database(),
                 "SELECT id, CASE WHEN json_valid(a_session) THEN json_extract(a_session, '$._SESSION_ATIME') END"
                 " FROM " + store.quotedTable() + " WHERE id >= ? AND id < ?");
  if (!rows) return false;
  rows.bind(1, std::string("vq_")).bind(2, prefixEnd("vq_"));
  int rc;
  while ((rc = rows.step()) == SQLITE_ROW) {
    const std::string id = rows.text(0);
    const std::string session = browserSessionOf(id);
    if (session.empty()) continue;
    if (!rows.isInteger(1)) {
      VIVerezidLog::log("Skipping the unreadable row '" + id + "' in the purge of idle browser sessions",
                        "WARNING", kModule);
      continue;
    }
    auto [entry, added] = latest.emplace(session, rows.number(1));
    if (!added && rows.number(1) > entry->second) entry->second = rows.number(1);
  }
  return rc == SQLITE_DONE;
}

// True when a purge is due at now after one at last (a time in the future
// or before the epoch counts as none).
bool isDue(long long last, long long now) { return last < 0 || last > now || now - last >= kInterval; }

// Runs statements of a transaction of its own: false, after the failure is
// logged and the transaction rolled back, when one fails.
bool inTransaction(Database& db, const std::function<bool()>& work) {
  bool ok = db.exec("BEGIN IMMEDIATE") && work() && db.exec("COMMIT");
  if (!ok) {
    const std::string cause = db.errorText();
    db.rollback();
    VIVerezidLog::log("Cannot purge idle browser sessions: " + cause, "ERROR", kModule);
  }
  return ok;
}

}  // namespace

int runIfDue(SessionStore& store, long long now) {
  Database& db = store.database();
  std::optional<long long> last = lastPurge(db);
  if (!last) {
    VIVerezidLog::log("Cannot read the time of the last purge of idle browser sessions", "ERROR", kModule);
    return 0;
  }
  if (!isDue(*last, now)) return 0;

  // The purge is claimed first, in a transaction of its own: a parallel
  // request that also found it due finds it claimed, and a purge that fails
  // is tried again an hour later, not by every request.
  bool claimed = false;
  if (!inTransaction(db, [&] {
        last = lastPurge(db);
        claimed = last && isDue(*last, now);
        // A pragma takes no parameter; the value is a number of our own making.
        return last && (!claimed || db.exec("PRAGMA user_version = " + std::to_string(now / 60)));
      }) ||
      !claimed)
    return 0;

  int removed = 0;
  std::map<std::string, long long> latest;
  const bool ok = inTransaction(db, [&] {
    if (!latestAccesses(store, latest)) return false;
    for (const auto& [session, accessed] : latest) {
      if (accessed > now - kIdleLimit) continue;
      const std::string prefix = SessionStore::rowPrefix(session);
      Statement remove(db, "DELETE FROM " + store.quotedTable() + " WHERE id >= ? AND id < ?");
      if (!remove || remove.bind(1, prefix).bind(2, prefixEnd(prefix)).step() != SQLITE_DONE) return false;
      ++removed;
    }
    return true;
  });
  if (!ok) return 0;
  if (removed > 0)
    VIVerezidLog::log("Removed " + std::to_string(removed) + " browser sessions idle for 30 days", "INFO", kModule);
  return removed;
}

}  // namespace SessionPurge
