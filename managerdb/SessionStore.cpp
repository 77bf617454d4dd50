/*
 * Keeps the session records of one request and writes them back at its end. open serves a record
 * from the per-request map open_, or reads its row, parses it and drops its run-out entries, or
 * makes a new record under a generated id. writeBack decides for each open record whether it must
 * be written. It then opens one BEGIN IMMEDIATE transaction, checks the retired marker, writes or
 * deletes rows, and for a login moves every row of the browser session to the new prefix and
 * plants the marker. current keeps one store per process, rebuilt whenever the pool's "cgisession"
 * handle changes, and every store reads the same process-wide clock.
 */
#include "managerdb/SessionStore.h"

#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>

#include "managerdb/DatabaseBootstrap.h"
#include "startup/VIVerezidLog.h"

namespace {

long long systemClock() { return static_cast<long long>(std::time(nullptr)); }

// Shared by every store; setClock replaces it and now() calls through it.
long long (*currentClock)() = systemClock;

// Each '"' is doubled and the whole is wrapped in quotes: my"tab becomes "my""tab".
std::string quoteIdentifier(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  return out + "\"";
}

// An unset REMOTE_ADDR gives an empty address for new records.
std::string remoteAddress() {
  const char* address = std::getenv("REMOTE_ADDR");
  return address ? address : "";
}

void logError(const std::string& text) { VIVerezidLog::log(text, "ERROR", "SessionStore"); }

}  // namespace

// Raises the last byte by one: "vq_ab_" becomes "vq_ab`", since '_' is 0x5F and '`' is 0x60;
// rowPrefix always ends in '_', so it never ends in 0xFF.
std::string prefixEnd(std::string prefix) {
  prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
  return prefix;
}

SessionStore::SessionStore(Database& db, std::string table)
    : db_(db), table_(quoteIdentifier(table)) {}

long long SessionStore::now() { return currentClock(); }

void SessionStore::setClock(long long (*clock)()) { currentClock = clock ? clock : systemClock; }

// "abc" gives "vq_abc_".
std::string SessionStore::rowPrefix(const std::string& browserSessionId) { return "vq_" + browserSessionId + "_"; }

std::string SessionStore::retiredMarker(const std::string& browserSessionId) {
  return rowPrefix(browserSessionId) + "retired";
}

std::shared_ptr<SessionRecord> SessionStore::open(const std::string& claimed, IdGenerator generate) {
  // The map is keyed by record id, which for a new record is the generated id that generate made
  // of claimed.
  if (auto it = open_.find(claimed); it != open_.end()) return it->second;

  const long long time = now();
  std::optional<SessionRecord> loaded;
  {
    Statement select(db_, "SELECT a_session FROM " + table_ + " WHERE id = ?");
    // A failed prepare yields SQLITE_ERROR, so it takes the same throw as a failed step.
    const int rc = select ? select.bind(1, claimed).step() : SQLITE_ERROR;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
      throw Unreadable("Cannot read the records of browser session '" + browserSession_ + "' from '" + db_.path() +
                       "': " + db_.errorText());
    if (rc == SQLITE_ROW) {
      loaded = SessionRecord::parse(claimed, select.text(0));
      // An unparsable row is logged and then treated as no row: a new record is made below.
      if (!loaded)
        VIVerezidLog::log("Cannot read the stored record '" + claimed + "'; starting it anew",
                          "ERROR", "SessionStore");
    }
  }
  std::shared_ptr<SessionRecord> record;
  if (loaded) {
    // Touching drops expired entries before the record is shared; the stored access time stays the
    // row's, so the refresh rule can still compare against it.
    loaded->touch(time);
    record = std::make_shared<SessionRecord>(std::move(*loaded));
  } else {
    record = std::make_shared<SessionRecord>(generate(claimed), time, remoteAddress());
  }
  open_[record->id()] = record;
  return record;
}

SessionStore::WriteBack SessionStore::writeBack() {
  const long long time = now();
  // What is due: the records to write or remove, and whether any of them
  // carries more than an access time.
  std::vector<std::shared_ptr<SessionRecord>> due;
  // A pending move is a change in itself, whatever the records hold.
  bool carriesChanges = !newBrowserSession_.empty();
  for (const auto& [id, record] : open_) {
    bool change = false, accessTime = false;
    // Deleted means change; new means change only once an entry was set; a loaded record that
    // differs is a change; otherwise only the access time is due, e.g. stored 1000 and now 87400
    // gives 86400, which is at least kAccessTimeRefresh.
    if (record->isDeleted() || record->isNew())
      change = record->isDeleted() || record->hasStored();
    else if (!record->differsOnlyInAccessTime())
      change = true;
    else
      accessTime = record->hasLifetimes() || record->secondsSinceStoredAccess(time) >= kAccessTimeRefresh;
    if (change || accessTime) due.push_back(record);
    carriesChanges = carriesChanges || change;
  }
  // Forgotten before any database work, so a failed write-back forgets them too.
  open_.clear();
  const std::string newId = std::exchange(newBrowserSession_, std::string());
  if (due.empty() && newId.empty()) return WriteBack::Stored;

  bool retired = false;
  // IMMEDIATE takes the write lock at once, so the marker check and the writes see one state.
  bool ok = db_.exec("BEGIN IMMEDIATE");
  if (ok && !browserSession_.empty()) {
    Statement marker(db_, "SELECT 1 FROM " + table_ + " WHERE id = ?");
    const int rc = marker ? marker.bind(1, retiredMarker(browserSession_)).step() : SQLITE_ERROR;
    retired = rc == SQLITE_ROW;
    ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
  }
  // A retired id with a move pending still goes on.
  if (ok && retired && newId.empty()) {
    // A request of an id that a login replaced: it must not bring the old
    // id's rows back.
    db_.rollback();
    VIVerezidLog::log("Browser session '" + browserSession_ + "' was retired; its records are not written",
                      "INFO", "SessionStore");
    return WriteBack::Retired;
  }
  // The first failed statement stops the loop; ok stays false and leads to the rollback below.
  for (const auto& record : due) {
    if (!ok) break;
    if (record->isDeleted()) {
      Statement remove(db_, "DELETE FROM " + table_ + " WHERE id = ?");
      ok = remove && remove.bind(1, record->id()).step() == SQLITE_DONE;
    } else {
      Statement write(db_, "INSERT OR REPLACE INTO " + table_ + " (id, a_session) VALUES (?, ?)");
      ok = write && write.bind(1, record->id()).bind(2, record->serialize()).step() == SQLITE_DONE;
    }
  }
  if (ok && !newId.empty() && !browserSession_.empty()) {
    // An exact prefix range (LIKE and GLOB would take "_" as a wildcard);
    // the marker of an id retired before stays where it is.
    const std::string from = rowPrefix(browserSession_), to = rowPrefix(newId);
    const SessionRecord marker(retiredMarker(browserSession_), time, remoteAddress());
    Statement move(db_, "UPDATE " + table_ + " SET id = ? || substr(id, ?) WHERE id >= ? AND id < ? AND id <> ?");
    ok = move && move.bind(1, to)
                         .bind(2, static_cast<long long>(from.size()) + 1)
                         .bind(3, from)
                         .bind(4, prefixEnd(from))
                         .bind(5, marker.id())
                         .step() == SQLITE_DONE;
    // The marker is a serialized new record, so it is itself a readable row.
    Statement write(db_, "INSERT OR REPLACE INTO " + table_ + " (id, a_session) VALUES (?, ?)");
    ok = ok && write && write.bind(1, marker.id()).bind(2, marker.serialize()).step() == SQLITE_DONE;
  }
  // A failed COMMIT falls into the rollback branch as well.
  if (ok) ok = db_.exec("COMMIT");
  if (!ok) {
    // Taken before the rollback, which could replace the error text.
    const std::string cause = db_.errorText();
    db_.rollback();
    logError("Cannot store the records of browser session '" + browserSession_ + "': " + cause +
             (carriesChanges ? "" : " (only access times were due)"));
    return carriesChanges ? WriteBack::Failed : WriteBack::AccessTimeLost;
  }
  // The new id is adopted only after the commit succeeded.
  if (!newId.empty()) browserSession_ = newId;
  return WriteBack::Stored;
}

SessionStore* SessionStore::current() {
  // One store per process, over whichever handle the pool holds.
  static std::unique_ptr<SessionStore> store;
  auto& pool = ManagerDB::DBHandlerPool();
  auto it = pool.find("cgisession");
  Database* handle = it == pool.end() ? nullptr : it->second.get();
  if (!handle || !handle->isOpen()) {
    store.reset();
    return nullptr;
  }
  // Rebuilt when the handle changed, because the store keeps a reference to its Database.
  if (!store || &store->database() != handle)
    store = std::make_unique<SessionStore>(*handle, ManagerDB::sessionTableName());
  return store.get();
}
