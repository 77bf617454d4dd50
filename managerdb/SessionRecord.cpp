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

// Bytes from UTF-8 text whose every code point (U+0000 to U+00FF) stands
// for the byte of the same number; nothing for a code point above U+00FF.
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

// Appends bytes as a JSON string, each byte the code point of the same
// number, escaped as the JSON library writes it (so that a row reads back
// and compares the same whichever of the two wrote it).
void appendString(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (unsigned char b : bytes) {
    switch (b) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (b < 0x20) {
          out += "\\u00";
          out.push_back(kHex[b >> 4]);
          out.push_back(kHex[b & 0x0F]);
        } else if (b < 0x80) {
          out.push_back(static_cast<char>(b));
        } else {
          out.push_back(static_cast<char>(0xC0 | (b >> 6)));
          out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
  }
  out.push_back('"');
}

// Appends value as JSON. Map keys come in the order of their bytes, which
// is also the order of their encoded texts.
void appendValue(std::string& out, const CacheValue& value) {
  if (value.isText()) {
    appendString(out, value.text());
  } else if (const CacheValue::Map* map = value.asMap()) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, member] : *map) {
      if (!first) out.push_back(',');
      first = false;
      appendString(out, key);
      out.push_back(':');
      appendValue(out, member);
    }
    out.push_back('}');
  } else if (const CacheValue::List* list = value.asList()) {
    out.push_back('[');
    for (std::size_t i = 0; i < list->size(); ++i) {
      if (i > 0) out.push_back(',');
      appendValue(out, (*list)[i]);
    }
    out.push_back(']');
  } else {
    out += "null";
  }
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
  // One object: the entries and the store's own keys, all in key order
  // (entries never take a key of the store's own).
  std::string out = "{";
  bool first = true;
  auto member = [&out, &first](std::string_view key) {
    if (!first) out.push_back(',');
    first = false;
    appendString(out, key);
    out.push_back(':');
  };
  auto reservedMember = [&](std::string_view key) {
    member(key);
    if (key == kAccessed) {
      out += std::to_string(accessed);
    } else if (key == kCreated) {
      out += std::to_string(created_);
    } else if (key == kLifetimes) {
      out.push_back('{');
      bool firstLifetime = true;
      for (const auto& [name, seconds] : lifetimes_) {
        if (seconds <= 0) continue;
        if (!firstLifetime) out.push_back(',');
        firstLifetime = false;
        appendString(out, name);
        out.push_back(':');
        out += std::to_string(seconds);
      }
      out.push_back('}');
    } else if (key == kId) {
      appendString(out, id_);
    } else {
      appendString(out, remoteAddress_);
    }
  };
  // The store's own keys in their order.
  static constexpr std::string_view kOwnKeys[] = {kAccessed, kCreated, kLifetimes, kId, kRemoteAddress};
  std::size_t own = 0;
  for (const auto& [key, value] : entries_) {
    if (endsNow(key)) continue;
    while (own < std::size(kOwnKeys) && kOwnKeys[own] < std::string_view(key)) reservedMember(kOwnKeys[own++]);
    member(key);
    appendValue(out, value);
  }
  while (own < std::size(kOwnKeys)) reservedMember(kOwnKeys[own++]);
  out.push_back('}');
  return out;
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
