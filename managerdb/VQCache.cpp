/*
 * Wraps one session-database record as a keyed cache. The constructor opens the record through the
 * current SessionStore, and each method checks its arguments, logs any refusal as a WARNING line
 * and passes the work on to the record.
 */
#include "managerdb/VQCache.h"

#include <unistd.h>

#include "managerdb/SessionStore.h"
#include "startup/Digest.h"
#include "startup/Exception/Exceptions.h"
#include "startup/Random.h"
#include "startup/VIVerezidLog.h"

namespace {
constexpr const char* kModule = "VQCache";
}

VQCache::VQCache(const std::string& id) {
  SessionStore* store = SessionStore::current();
  if (!store) throw Exception::Error("Cannot connect to data base for server cache");
  record_ = store->open(id, VQCacheIDgenerator::generate_id);
}

CacheValue* VQCache::store(std::string_view key, CacheValue value) {
  if (key.empty()) {
    VIVerezidLog::log("VQCache->store() called with empty key.", "WARNING", kModule);
    return nullptr;
  }
  // Only maps and lists are accepted; any other value returns nullptr and leaves the record
  // unchanged.
  if (!value.isMap() && !value.isList()) {
    VIVerezidLog::log("VQCache->store() second param is not a reference.", "WARNING", kModule);
    return nullptr;
  }
  return record_->set(key, std::move(value));
}

CacheValue* VQCache::retrieve(std::string_view key) {
  if (key.empty()) {
    VIVerezidLog::log("VQCache->retrieve() called with empty key.", "WARNING", kModule);
    return nullptr;
  }
  return record_->get(key);
}

void VQCache::expire(std::string_view key, std::string_view lifetime) {
  if (lifetime.empty()) lifetime = "+2h";
  // An empty lifetime becomes two hours; a text that parseLifetime cannot read leaves the entry's
  // lifetime as it was.
  std::optional<long long> seconds = parseLifetime(lifetime);
  if (!seconds) {
    VIVerezidLog::log("VQCache->expire() called with a bad lifetime '" + std::string(lifetime) + "'",
                      "WARNING", kModule);
    return;
  }
  record_->setLifetime(key, *seconds);
}

bool VQCache::isExpired(std::string_view key) {
  const CacheValue* value = record_->get(key);
  // A missing entry and an entry that holds an undefined value both count as expired.
  return !value || value->isUndefined();
}

void VQCache::deleteSession() { record_->markDeleted(); }

std::string VQCacheIDgenerator::generate_id(const std::string& claimed) {
  // "abc" is kept as the id, while "" or "0" yields a new hex digest.
  if (!claimed.empty() && claimed != "0") return claimed;
  return Digest::md5Hex(std::to_string(getpid()) + std::to_string(SessionStore::now()) +
                        std::to_string(Random::below(9999)));
}
