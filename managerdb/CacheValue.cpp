/*
 * Accessors of the nested cache value. map() and list() turn an undefined value into an empty one
 * of that kind, so operator[] can build nested maps on first write; find and text only look.
 */
#include "managerdb/CacheValue.h"

#include "startup/Exception/Exceptions.h"

const std::string& CacheValue::text() const {
  static const std::string empty;
  const std::string* text = std::get_if<std::string>(&value_);
  // A static empty string keeps the returned reference valid for values of other kinds.
  return text ? *text : empty;
}

CacheValue::Map& CacheValue::map() {
  if (isUndefined()) value_ = Map();
  if (!isMap()) throw Exception::Error("cache value is not a map");
  return std::get<Map>(value_);
}

CacheValue::List& CacheValue::list() {
  if (isUndefined()) value_ = List();
  if (!isList()) throw Exception::Error("cache value is not a list");
  return std::get<List>(value_);
}

CacheValue& CacheValue::operator[](std::string_view key) {
  Map& members = map();
  auto it = members.find(key);
  // The comparator std::less<> lets find take the string_view directly; only a missing key builds
  // a std::string.
  if (it == members.end()) it = members.emplace(std::string(key), CacheValue()).first;
  return it->second;
}

CacheValue* CacheValue::find(std::string_view key) {
  Map* members = std::get_if<Map>(&value_);
  if (!members) return nullptr;
  auto it = members->find(key);
  return it == members->end() ? nullptr : &it->second;
}

const CacheValue* CacheValue::find(std::string_view key) const {
  // Reuses the non-const lookup, which only reads.
  return const_cast<CacheValue*>(this)->find(key);
}
