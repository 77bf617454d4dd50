/*
 * Reads fields from the map entries of a VQCache record and hands out those entries for writing.
 * The lookups take a nullptr entry.
 */
#include "managerdb/RecordFields.h"

namespace RecordFields {

std::optional<std::string> field(const CacheValue* entry, std::string_view name) {
  const CacheValue* found = entry ? entry->find(name) : nullptr;
  if (!found || found->isUndefined()) return std::nullopt;
  return found->text();
}

const std::string& text(const CacheValue* entry, std::string_view name) {
  // A static empty string, so the returned reference stays valid after the call when no field is
  // found.
  static const std::string none;
  const CacheValue* found = entry ? entry->find(name) : nullptr;
  return found ? found->text() : none;
}

CacheValue* entryToChange(VQCache& record, std::string_view key) {
  CacheValue* entry = record.retrieve(key);
  if (entry && entry->isMap()) return entry;
  // An entry that is there but is no map is replaced by an empty map, and its old value is lost.
  return record.store(key, CacheValue::Map{});
}

CacheValue mapCopy(VQCache& record, std::string_view key) {
  const CacheValue* stored = record.retrieve(key);
  return stored && stored->isMap() ? *stored : CacheValue(CacheValue::Map{});
}

CacheValue valueOf(const std::optional<std::string>& text) { return text ? CacheValue(*text) : CacheValue(); }

}  // namespace RecordFields
