#pragma once
// The record store over the session database's table: records are loaded by
// id or created under an id of the caller's choosing, changed in memory
// during the request, and written back (or removed) at its end, in one
// short transaction.
//
// The records of one browser session are the rows whose id begins with
// "vq_" + its id + "_". When a login gives the browser session a new id,
// the write-back moves all of them to the new id and leaves a marker row
// under the old one, so that nothing is ever written under the old id again.
#include <map>
#include <memory>
#include <string>

#include "managerdb/Database.h"
#include "managerdb/SessionRecord.h"
#include "startup/Exception/Exceptions.h"

class SessionStore {
 public:
  // Makes the id of a record that no row holds, from the claimed id.
  using IdGenerator = std::string (*)(const std::string& claimed);

  // The session table could not be read: nobody can tell what the
  // browser session holds.
  class Unreadable : public Exception::Error {
   public:
    using Exception::Error::Error;
  };

  // What a write-back did.
  enum class WriteBack {
    Stored,          // every change is in the table (also when there was none)
    Retired,         // the browser-session id was retired: nothing written, as meant
    AccessTimeLost,  // failed, but it carried nothing except access times
    Failed,          // failed: the changes of this request are lost
  };

  // A record whose only change is its access time is written again once
  // the stored time is this old (seconds), or when an entry has a lifetime.
  static constexpr long long kAccessTimeRefresh = 86400;

  SessionStore(Database& db, std::string table);
  SessionStore(const SessionStore&) = delete;
  SessionStore& operator=(const SessionStore&) = delete;

  // The record of claimed: the row's record with its run-out entries
  // dropped, or, when there is no readable row, a new record under the id
  // that generate makes of claimed. A second open of the same id in one
  // request gives the same record. Throws Unreadable when the table cannot
  // be read.
  std::shared_ptr<SessionRecord> open(const std::string& claimed, IdGenerator generate);

  // The browser session that this request works for. A write-back under an
  // id that was retired writes nothing.
  void setBrowserSession(std::string id) { browserSession_ = std::move(id); }
  // At the next write-back, in its transaction: every row of the browser
  // session moves to newId and the current id is retired.
  void moveBrowserSession(std::string newId) { newBrowserSession_ = std::move(newId); }

  // The end of the request: in one transaction, writes back every open
  // record that changed, removes the rows of deleted ones and carries out a
  // move of the browser session; then forgets them all. A new record that
  // never had an entry set is not written; one whose only change is its
  // access time is written only as kAccessTimeRefresh says. A failure is
  // logged and leaves every row as it was.
  WriteBack writeBack();

  // For a forked process that must leave the records to its parent:
  // forgets every open record without writing it. Makes no database call.
  void abandon() { open_.clear(); }

  Database& database() { return db_; }
  // The table name, quoted for SQL.
  const std::string& quotedTable() const { return table_; }

  // "vq_" + id + "_": how the id of every row of browser session id begins.
  static std::string rowPrefix(const std::string& browserSessionId);
  // The row that marks browser-session id as retired.
  static std::string retiredMarker(const std::string& browserSessionId);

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
  std::string browserSession_;
  std::string newBrowserSession_;
};

// The ids from prefix (inclusive) to prefixEnd(prefix) (exclusive) are
// exactly the ids that begin with prefix (byte order; prefix not empty and
// not ending in byte 0xFF).
std::string prefixEnd(std::string prefix);
