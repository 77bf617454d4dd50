#pragma once
// The record store over the session database's table: records are loaded by
// id or created under an id of the caller's choosing, changed in memory
// during the request, and written back (or removed) at its end.
#include <map>
#include <memory>
#include <string>

#include "managerdb/Database.h"
#include "managerdb/SessionRecord.h"

class SessionStore {
 public:
  // Makes the id of a record that no row holds, from the claimed id.
  using IdGenerator = std::string (*)(const std::string& claimed);

  SessionStore(Database& db, std::string table);
  SessionStore(const SessionStore&) = delete;
  SessionStore& operator=(const SessionStore&) = delete;

  // The record of claimed: the row's record with its run-out entries
  // dropped, or, when there is no readable row, a new record under the id
  // that generate makes of claimed. A second open of the same id in one
  // request gives the same record.
  std::shared_ptr<SessionRecord> open(const std::string& claimed, IdGenerator generate);

  // The end of the request: writes every open record back whole, removes
  // the rows of deleted ones, and forgets them all. A new record that never
  // had an entry set is not written. False when a statement failed (it is
  // reported on standard error and the row keeps its earlier content).
  bool writeBack();

  // For a forked process that must leave the records to its parent:
  // forgets every open record without writing it. Makes no database call.
  void abandon() { open_.clear(); }

  Database& database() { return db_; }

  // The store of this process over the session database handle (entry
  // "cgisession" of ManagerDB::DBHandlerPool()); nullptr when that handle
  // is not open.
  static SessionStore* current();

  // Seconds since the epoch, as every store sees them. Tests may set a
  // clock of their own; nullptr gives back the system clock.
  static long long now();
  static void setClock(long long (*clock)());

 private:
  Database& db_;
  std::string table_;  // quoted for SQL
  std::map<std::string, std::shared_ptr<SessionRecord>> open_;
};
