#include "managerdb/SessionRecord.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

using json = nlohmann::json;

namespace {

constexpr std::string_view kReserved = "_SESSION_";
constexpr const char* kId = "_SESSION_ID";
constexpr const char* kCreated = "_SESSION_CTIME";
constexpr const char* kAccessed = "_SESSION_ATIME";
constexpr const char* kRemoteAddress = "_SESSION_REMOTE_ADDR";
constexpr const char* kLifetimes = "_SESSION_EXPIRE_LIST";

bool isReserved(std::string_view key) { return key.substr(0, kReserved.size()) == kReserved; }

// Bytes to UTF-8 with one code point per byte (U+0000 to U+00FF).
std::string encodeBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes) {
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

// The reverse of encodeBytes; nothing when a code point is above U+00FF.
std::optional<std::string> decodeBytes(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      continue;
    }
    if ((b != 0xC2 && b != 0xC3) || i + 1 >= utf8.size()) return std::nullopt;
    unsigned char next = static_cast<unsigned char>(utf8[++i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    out.push_back(static_cast<char>(((b & 0x03) << 6) | (next & 0x3F)));
  }
  return out;
}

json encodeValue(const CacheValue& value) {
  if (value.isText()) return encodeBytes(value.text());
  if (const CacheValue::Map* map = value.asMap()) {
    json out = json::object();
    for (const auto& [key, member] : *map) out[encodeBytes(key)] = encodeValue(member);
    return out;
  }
  if (const CacheValue::List* list = value.asList()) {
    json out = json::array();
    for (const CacheValue& item : *list) out.push_back(encodeValue(item));
    return out;
  }
  return nullptr;
}

std::optional<CacheValue> decodeValue(const json& value) {
  if (value.is_null()) return CacheValue();
  if (value.is_string()) {
    std::optional<std::string> text = decodeBytes(value.get_ref<const std::string&>());
    if (!text) return std::nullopt;
    return CacheValue(std::move(*text));
  }
  if (value.is_object()) {
    CacheValue::Map map;
    for (const auto& [key, member] : value.items()) {
      std::optional<std::string> name = decodeBytes(key);
      std::optional<CacheValue> decoded = decodeValue(member);
      if (!name || !decoded) return std::nullopt;
      map.emplace(std::move(*name), std::move(*decoded));
    }
    return CacheValue(std::move(map));
  }
  if (value.is_array()) {
    CacheValue::List list;
    for (const json& item : value) {
      std::optional<CacheValue> decoded = decodeValue(item);
      if (!decoded) return std::nullopt;
      list.push_back(std::move(*decoded));
    }
    return CacheValue(std::move(list));
  }
  return std::nullopt;  // numbers and booleans are never written
}

// True when the JSON text nests arrays and objects deeper than limit.
// Decoding is recursive, so a row must be measured before it is parsed.
bool nestsDeeperThan(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// a - b, held at the ends of the range instead of overflowing.
long long saturatingDifference(long long a, long long b) {
  long long difference;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return b < 0 ? std::numeric_limits<long long>::max() : std::numeric_limits<long long>::min();
}

std::optional<long long> integerField(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<long long>();
}

}  // namespace

std::optional<long long> parseLifetime(std::string_view text) {
  if (text.size() < 3 || text.front() != '+') return std::nullopt;
  long long factor;
  switch (text.back()) {
    case 's': factor = 1; break;
    case 'm': factor = 60; break;
    case 'h': factor = 3600; break;
    default: return std::nullopt;
  }
  std::string_view digits = text.substr(1, text.size() - 2);
  if (digits.size() > 12) return std::nullopt;  // beyond any useful lifetime
  long long number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number * factor;
}

SessionRecord::SessionRecord(std::string id, long long now, std::string remoteAddress)
    : id_(std::move(id)), created_(now), accessed_(now), remoteAddress_(std::move(remoteAddress)),
      isNew_(true) {}

CacheValue* SessionRecord::get(std::string_view key) {
  if (deleted_) return nullptr;
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

CacheValue* SessionRecord::set(std::string_view key, CacheValue value) {
  if (deleted_ || isReserved(key)) return nullptr;
  stored_ = true;
  CacheValue& entry = entries_[std::string(key)];
  entry = std::move(value);
  return &entry;
}

void SessionRecord::setLifetime(std::string_view key, long long seconds) {
  if (deleted_ || isReserved(key)) return;
  lifetimes_[std::string(key)] = seconds;
}

void SessionRecord::markDeleted() {
  deleted_ = true;
  entries_.clear();
  lifetimes_.clear();
}

void SessionRecord::touch(long long now) {
  const long long elapsed = saturatingDifference(now, accessed_);
  for (auto it = lifetimes_.begin(); it != lifetimes_.end();) {
    if (elapsed >= it->second) {
      entries_.erase(it->first);
      it = lifetimes_.erase(it);
    } else {
      ++it;
    }
  }
  accessed_ = now;
}

long long SessionRecord::secondsSinceStoredAccess(long long now) const {
  return saturatingDifference(now, storedAccess_);
}

bool SessionRecord::differsOnlyInAccessTime() const {
  return !isNew_ && !deleted_ && serializeAt(storedAccess_) == loadedText_;
}

bool SessionRecord::hasLifetimes() const {
  return std::any_of(lifetimes_.begin(), lifetimes_.end(), [](const auto& lifetime) { return lifetime.second > 0; });
}

std::string SessionRecord::serialize() const { return serializeAt(accessed_); }

std::string SessionRecord::serializeAt(long long accessed) const {
  // An entry whose lifetime is 0 ends with this request: the next load
  // would drop it unread, so it is not written at all.
  auto endsNow = [this](const std::string& key) {
    auto lifetime = lifetimes_.find(key);
    return lifetime != lifetimes_.end() && lifetime->second <= 0;
  };
  json out = json::object();
  for (const auto& [key, value] : entries_)
    if (!endsNow(key)) out[encodeBytes(key)] = encodeValue(value);
  out[kId] = encodeBytes(id_);
  out[kCreated] = created_;
  out[kAccessed] = accessed;
  out[kRemoteAddress] = encodeBytes(remoteAddress_);
  json lifetimes = json::object();
  for (const auto& [key, seconds] : lifetimes_)
    if (!endsNow(key)) lifetimes[encodeBytes(key)] = seconds;
  out[kLifetimes] = std::move(lifetimes);
  return out.dump();
}

std::optional<SessionRecord> SessionRecord::parse(std::string id, std::string_view text) {
  if (nestsDeeperThan(text, kMaxDepth)) return std::nullopt;
  json in = json::parse(text, nullptr, false);
  if (!in.is_object()) return std::nullopt;
  SessionRecord record;
  record.id_ = std::move(id);
  std::optional<long long> created = integerField(in, kCreated);
  std::optional<long long> accessed = integerField(in, kAccessed);
  if (!created || !accessed) return std::nullopt;
  record.created_ = *created;
  record.accessed_ = *accessed;
  record.storedAccess_ = *accessed;
  record.loadedText_ = text;
  if (auto it = in.find(kRemoteAddress); it != in.end()) {
    std::optional<std::string> address = it->is_string() ? decodeBytes(it->get_ref<const std::string&>())
                                                         : std::nullopt;
    if (!address) return std::nullopt;
    record.remoteAddress_ = std::move(*address);
  }
  if (auto it = in.find(kLifetimes); it != in.end()) {
    if (!it->is_object()) return std::nullopt;
    for (const auto& [key, seconds] : it->items()) {
      std::optional<std::string> name = decodeBytes(key);
      if (!name || !seconds.is_number_integer()) return std::nullopt;
      record.lifetimes_[std::move(*name)] = seconds.get<long long>();
    }
  }
  for (const auto& [key, value] : in.items()) {
    if (isReserved(key)) continue;
    std::optional<std::string> name = decodeBytes(key);
    std::optional<CacheValue> decoded = decodeValue(value);
    if (!name || !decoded) return std::nullopt;
    record.entries_.emplace(std::move(*name), std::move(*decoded));
  }
  return record;
}
