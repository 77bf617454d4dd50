#pragma once
// Reading and writing the map entries of a cache record: the one way every
// layer reads a field of an entry or changes an entry in place.
#include <optional>
#include <string>
#include <string_view>

#include "managerdb/CacheValue.h"
#include "managerdb/VQCache.h"

namespace RecordFields {

// The text of field name of entry: nothing when the entry is nullptr or no
// map, or the field is missing or undefined.
std::optional<std::string> field(const CacheValue* entry, std::string_view name);

// The same, with "" for nothing.
const std::string& text(const CacheValue* entry, std::string_view name);

// The entry under key as a map to change in place: the stored one, or a new
// empty map stored under key. nullptr when the record takes no change (it
// was deleted).
CacheValue* entryToChange(VQCache& record, std::string_view key);

// A copy of the entry under key, to change and store back whole: the stored
// map, or an empty map when the entry is missing or no map.
CacheValue mapCopy(VQCache& record, std::string_view key);

// A text value, or undefined for nothing.
CacheValue valueOf(const std::optional<std::string>& text);

}  // namespace RecordFields
