/*
 * Wraps one SQLite connection and its statement cache. The constructor opens the file and sets a
 * busy timeout. prepare hands out one cached statement per SQL text, reset and unbound; Statement
 * borrows it for one use and resets it when destroyed. Failures go through fail, which records the
 * message and writes it to standard error.
 */
#include "managerdb/Database.h"

#include <cstdio>

namespace {
// A locked database is retried for up to 10000 ms before a call gets SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 10000;  // parallel requests wait rather than fail
}

Database::Database(const std::string& path, bool create) : path_(path) {
  int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    // A null handle after a failed open means SQLite could not allocate; otherwise the handle
    // carries the message and must still be closed.
    error_ = db_ ? sqlite3_errmsg(db_) : "out of memory";
    std::fprintf(stderr, "viverezid: database '%s': connect failed: %s\n", path.c_str(), error_.c_str());
    sqlite3_close(db_);
    db_ = nullptr;
    return;
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
}

void Database::useFromOneThreadOnly() {
  // sqlite3_config only takes effect before SQLite is initialized; later calls return
  // SQLITE_MISUSE, and the results are not checked here.
  sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
}

Database::~Database() { close(); }

void Database::close() {
  // Statements are finalized first, since sqlite3_close refuses a connection with unfinalized
  // statements.
  for (auto& entry : statements_) sqlite3_finalize(entry.second);
  statements_.clear();
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
}

void Database::fail(const char* what) {
  error_ = db_ ? sqlite3_errmsg(db_) : "database not open";
  std::fprintf(stderr, "viverezid: database '%s': %s failed: %s\n", path_.c_str(), what,
               error_.c_str());
}

bool Database::exec(const std::string& sql) {
  if (!db_) return false;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    fail("execute");
    return false;
  }
  return true;
}

void Database::rollback() {
  // sqlite3_get_autocommit is zero exactly while a transaction is open.
  if (db_ && !sqlite3_get_autocommit(db_)) exec("ROLLBACK");
}

sqlite3_stmt* Database::prepare(const std::string& sql) {
  if (!db_) return nullptr;
  auto it = statements_.find(sql);
  if (it != statements_.end()) {
    // Two Statement objects with the same SQL text at once share one sqlite3_stmt, and the second
    // one's prepare resets the first.
    sqlite3_reset(it->second);
    sqlite3_clear_bindings(it->second);
    return it->second;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) !=
      SQLITE_OK) {
    fail("prepare");
    return nullptr;
  }
  statements_.emplace(sql, stmt);
  return stmt;
}

Statement& Statement::bind(int index, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the text; passing the size keeps embedded NUL bytes.
  if (stmt_) sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bind(int index, long long number) {
  if (stmt_) sqlite3_bind_int64(stmt_, index, number);
  return *this;
}

Statement& Statement::bindNull(int index) {
  if (stmt_) sqlite3_bind_null(stmt_, index);
  return *this;
}

int Statement::step() {
  if (!stmt_) return SQLITE_MISUSE;
  int rc = sqlite3_step(stmt_);
  // Only SQLITE_ROW and SQLITE_DONE are normal; every other code is recorded through fail.
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) db_.fail("execute");
  return rc;
}

std::string Statement::text(int column) const {
  const unsigned char* value = sqlite3_column_text(stmt_, column);
  // The length comes from sqlite3_column_bytes after sqlite3_column_text, so embedded NULs are
  // kept; a NULL column gives "".
  return value ? std::string(reinterpret_cast<const char*>(value),
                             static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
               : std::string();
}

long long Statement::number(int column) const { return sqlite3_column_int64(stmt_, column); }

bool Statement::isNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

bool Statement::isInteger(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_INTEGER;
}
