/*
 * Reads and advances the per-name generation counters kept in the login revocation table.
 * generation only reads, while advance changes a counter inside its own write transaction: it
 * makes the table if it is missing, sets the row to 1 or adds one to it, reads the result back and
 * commits. Both share read, which turns a missing row into 0 and any failure into nothing.
 */
#include "managerdb/LoginRevocation.h"

#include "managerdb/Database.h"

namespace LoginRevocation {
namespace {

// The stored generation of name: 0 without a row; nothing after a failure.
std::optional<long long> read(Database& db, const std::string& name) {
  Statement select(db, std::string("SELECT \"generation\" FROM ") + kTable + " WHERE \"name\" = ?");
  // A statement that failed to prepare counts as an error, so the caller gets nothing rather than
  // 0.
  const int rc = select ? select.bind(1, name).step() : SQLITE_ERROR;
  if (rc == SQLITE_ROW) return select.number(0);
  if (rc == SQLITE_DONE) return 0;
  return std::nullopt;
}

}  // namespace

const std::string& createStatement() {
  // Without a rowid: the read of a request is one search of one tree.
  static const std::string statement = std::string("CREATE TABLE IF NOT EXISTS ") + kTable +
                                       " ( \"name\" TEXT NOT NULL PRIMARY KEY, \"generation\" INTEGER NOT NULL )"
                                       " WITHOUT ROWID";
  return statement;
}

std::optional<long long> generation(Database& db, const std::string& name) {
  if (!db.isOpen()) return std::nullopt;
  return read(db, name);
}

std::optional<long long> advance(Database& db, const std::string& name) {
  // BEGIN IMMEDIATE takes the write lock at once, so two parallel advances of one name run one
  // after the other and each adds exactly one.
  if (!db.isOpen() || !db.exec("BEGIN IMMEDIATE")) return std::nullopt;
  bool ok = db.exec(createStatement());
  if (ok) {
    Statement upsert(db, std::string("INSERT INTO ") + kTable +
                             " (\"name\", \"generation\") VALUES (?, 1) ON CONFLICT (\"name\") DO UPDATE SET "
                             "\"generation\" = \"generation\" + 1");
    ok = upsert && upsert.bind(1, name).step() == SQLITE_DONE;
  }
  // Reading back inside the same transaction returns the value that the commit stores.
  std::optional<long long> now = ok ? read(db, name) : std::nullopt;
  if (now && db.exec("COMMIT")) return now;
  // A failed create, upsert, read or commit all end here, so a failure leaves the table as it was.
  db.rollback();
  return std::nullopt;
}

}  // namespace LoginRevocation
