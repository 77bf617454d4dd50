#include "managerdb/SessionStore.h"

#include <cstdlib>
#include <ctime>

#include "managerdb/DatabaseBootstrap.h"
#include "startup/VIVerezidLog.h"

namespace {

long long systemClock() { return static_cast<long long>(std::time(nullptr)); }

long long (*currentClock)() = systemClock;

std::string quoteIdentifier(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace

SessionStore::SessionStore(Database& db, std::string table)
    : db_(db), table_(quoteIdentifier(table)) {}

long long SessionStore::now() { return currentClock(); }

void SessionStore::setClock(long long (*clock)()) { currentClock = clock ? clock : systemClock; }

std::shared_ptr<SessionRecord> SessionStore::open(const std::string& claimed, IdGenerator generate) {
  if (auto it = open_.find(claimed); it != open_.end()) return it->second;

  const long long time = now();
  std::optional<SessionRecord> loaded;
  {
    Statement select(db_, "SELECT a_session FROM " + table_ + " WHERE id = ?");
    select.bind(1, claimed);
    if (select && select.step() == SQLITE_ROW) {
      loaded = SessionRecord::parse(claimed, select.text(0));
      if (!loaded)
        VIVerezidLog::log("Cannot read the stored record '" + claimed + "'; starting it anew",
                          "ERROR", "SessionStore");
    }
  }
  std::shared_ptr<SessionRecord> record;
  if (loaded) {
    loaded->touch(time);
    record = std::make_shared<SessionRecord>(std::move(*loaded));
  } else {
    const char* address = std::getenv("REMOTE_ADDR");
    record = std::make_shared<SessionRecord>(generate(claimed), time, address ? address : "");
  }
  open_[record->id()] = record;
  return record;
}

bool SessionStore::writeBack() {
  bool ok = true;
  for (const auto& [id, record] : open_) {
    if (record->isDeleted()) {
      Statement remove(db_, "DELETE FROM " + table_ + " WHERE id = ?");
      ok = remove && remove.bind(1, id).step() == SQLITE_DONE && ok;
    } else if (!record->isNew() || record->hasStored()) {
      Statement write(db_, "INSERT OR REPLACE INTO " + table_ + " (id, a_session) VALUES (?, ?)");
      ok = write && write.bind(1, id).bind(2, record->serialize()).step() == SQLITE_DONE && ok;
    }
  }
  open_.clear();
  return ok;
}

SessionStore* SessionStore::current() {
  static std::unique_ptr<SessionStore> store;
  auto& pool = ManagerDB::DBHandlerPool();
  auto it = pool.find("cgisession");
  Database* handle = it == pool.end() ? nullptr : it->second.get();
  if (!handle || !handle->isOpen()) {
    store.reset();
    return nullptr;
  }
  if (!store || &store->database() != handle)
    store = std::make_unique<SessionStore>(*handle, ManagerDB::sessionTableName());
  return store.get();
}
