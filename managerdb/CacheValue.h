#pragma once
// The value of one entry of a cache record: undefined, a text (any bytes),
// a map from text to value, or a list of values. Maps and lists nest.
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class CacheValue {
 public:
  using Map = std::map<std::string, CacheValue, std::less<>>;
  using List = std::vector<CacheValue>;

  // Undefined.
  CacheValue() = default;
  CacheValue(std::string text) : value_(std::move(text)) {}
  CacheValue(const char* text) : value_(std::string(text)) {}
  CacheValue(Map map) : value_(std::move(map)) {}
  CacheValue(List list) : value_(std::move(list)) {}

  bool isUndefined() const { return std::holds_alternative<std::monostate>(value_); }
  bool isText() const { return std::holds_alternative<std::string>(value_); }
  bool isMap() const { return std::holds_alternative<Map>(value_); }
  bool isList() const { return std::holds_alternative<List>(value_); }

  // The text; "" for a value that is not a text.
  const std::string& text() const;

  // The map or list itself. An undefined value first becomes an empty map
  // or list; a value of another kind throws Exception::Error.
  Map& map();
  List& list();
  // The map or list, or nullptr when the value is of another kind.
  const Map* asMap() const { return std::get_if<Map>(&value_); }
  const List* asList() const { return std::get_if<List>(&value_); }

  // The member key of a map, made undefined when missing (an undefined
  // value first becomes an empty map).
  CacheValue& operator[](std::string_view key);
  // The member key, or nullptr when this is no map or has no such member.
  CacheValue* find(std::string_view key);
  const CacheValue* find(std::string_view key) const;

  bool operator==(const CacheValue& other) const = default;

 private:
  std::variant<std::monostate, std::string, Map, List> value_;
};
