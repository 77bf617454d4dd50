#pragma once
// A cache record: what a browser session must find again in its next
// request, kept as one record of the session database under an id that its
// owner chooses. Loaded when it is made, changed in memory, written back
// whole at the end of the request (SessionStore::writeBack).
#include <memory>
#include <string>
#include <string_view>

#include "managerdb/CacheValue.h"
#include "managerdb/SessionRecord.h"

class VQCache {
 public:
  // The record of id, loaded or created under exactly that id. Throws
  // Exception::Error "Cannot connect to data base for server cache" when the
  // session database is not open.
  explicit VQCache(const std::string& id);

  // Sets entry key to value (a map or a list) and returns the stored entry.
  // An empty key or a value that is no map or list is refused with a
  // WARNING log line; so is any change to a deleted record. nullptr then.
  CacheValue* store(std::string_view key, CacheValue value);
  // The entry itself (changes to it are written back), or nullptr.
  CacheValue* retrieve(std::string_view key);
  // Gives entry key a lifetime ("+0s", "+1m", "+2h"; empty means "+2h"):
  // it is dropped at the first load that comes that long after the load
  // before it.
  void expire(std::string_view key, std::string_view lifetime = "+2h");
  // True when entry key holds no value.
  bool isExpired(std::string_view key);
  // Deletes the whole record: it answers as empty from now on and its row is
  // removed at write-back.
  void deleteSession();

  const std::string& id() const { return record_->id(); }

 private:
  std::shared_ptr<SessionRecord> record_;
};

namespace VQCacheIDgenerator {
// The id of a new record: claimed unless it is empty or "0"; else the 32
// hex digits of MD5 over the process id, the time and a random number.
std::string generate_id(const std::string& claimed);
}  // namespace VQCacheIDgenerator
