/*
 * Helpers that read and change the fields of VQCache records through CacheValue.
 */
#include "pages/RecordFields.h"

namespace Pages {

std::optional<std::string> recordField(const CacheValue* entry, std::string_view name) {
  const CacheValue* field = entry ? entry->find(name) : nullptr;
  if (!field || field->isUndefined()) return std::nullopt;
  return field->text();
}

// If the key holds no map, an empty map is stored under it and that new entry is returned.
CacheValue* entryToChange(VQCache& record, std::string_view key) {
  CacheValue* entry = record.retrieve(key);
  if (entry && entry->isMap()) return entry;
  return record.store(key, CacheValue::Map{});
}

CacheValue valueOf(const std::optional<std::string>& text) { return text ? CacheValue(*text) : CacheValue(); }

}  // namespace Pages
