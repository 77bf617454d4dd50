#include "managerdb/SessionRecord.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

using json = nlohmann::json;

namespace {

constexpr std::string_view kReserved = "_SESSION_";
constexpr const char* kId = "_SESSION_ID";
constexpr const char* kCreated = "_SESSION_CTIME";
constexpr const char* kAccessed = "_SESSION_ATIME";
constexpr const char* kRemoteAddress = "_SESSION_REMOTE_ADDR";
constexpr const char* kLifetimes = "_SESSION_EXPIRE_LIST";

bool isReserved(std::string_view key) { return key.substr(0, kReserved.size()) == kReserved; }

// Appends bytes as a JSON string of their code points (one code point per
// byte, U+0000 to U+00FF, in UTF-8), escaped exactly as nlohmann::json::dump escapes it: the rows were
// written that way before, and read back the same.
void writeString(std::string& out, std::string_view bytes) {
  static const char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (std::size_t at = 0; at < bytes.size();) {
    // A run of bytes that stand for themselves goes out whole.
    std::size_t run = at;
    while (run < bytes.size()) {
      const unsigned char c = static_cast<unsigned char>(bytes[run]);
      if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
      ++run;
    }
    out.append(bytes.data() + at, run - at);
    if (run == bytes.size()) break;
    const unsigned char c = static_cast<unsigned char>(bytes[run]);
    at = run + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
        } else {
          out.push_back(static_cast<char>(0xC0 | (c >> 6)));
          out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
  }
  out.push_back('"');
}

// Turns the UTF-8 of such a string back into its bytes, in place; false
// when a code point is above U+00FF (text is then unspecified).
bool decodeInPlace(std::string& text) {
  // Up to the first byte above 0x7F every byte stands for itself.
  std::size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  if (i == text.size()) return true;
  std::size_t to = i;
  for (; i < text.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b >= 0x80) {
      if ((b != 0xC2 && b != 0xC3) || i + 1 >= text.size()) return false;
      unsigned char next = static_cast<unsigned char>(text[++i]);
      if ((next & 0xC0) != 0x80) return false;
      b = static_cast<unsigned char>(((b & 0x03) << 6) | (next & 0x3F));
    }
    text[to++] = static_cast<char>(b);
  }
  text.resize(to);
  return true;
}

// Appends a value as JSON: bytes as code points, maps as objects (their
// keys in the same order as the encoded keys), lists as arrays, undefined
// as null.
void writeValue(std::string& out, const CacheValue& value) {
  if (value.isText()) {
    writeString(out, value.text());
  } else if (const CacheValue::Map* map = value.asMap()) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, member] : *map) {
      if (!first) out.push_back(',');
      first = false;
      writeString(out, key);
      out.push_back(':');
      writeValue(out, member);
    }
    out.push_back('}');
  } else if (const CacheValue::List* list = value.asList()) {
    out.push_back('[');
    for (std::size_t i = 0; i < list->size(); ++i) {
      if (i > 0) out.push_back(',');
      writeValue(out, (*list)[i]);
    }
    out.push_back(']');
  } else {
    out += "null";
  }
}

// Reads a row straight into a record's parts, without building a JSON
// document first (a server's record can hold a list of thousands of
// users). The rules are those of the row format: the bookkeeping fields
// with their types, every other key an entry of texts, maps, lists and
// nulls; numbers and booleans appear nowhere else; the record's id and
// unknown "_SESSION_" keys are passed over; nothing nests deeper than
// SessionRecord::kMaxDepth (the values are freed recursively).
class RowReader {
 public:
  std::optional<long long> created, accessed;
  std::string remoteAddress;
  CacheValue::Map entries;
  std::map<std::string, long long, std::less<>> lifetimes;

  bool null() { return placeValue(CacheValue()); }
  bool boolean(bool) { return skipping(); }
  bool number_integer(json::number_integer_t value) { return number(value); }
  bool number_unsigned(json::number_unsigned_t value) {
    if (value > static_cast<json::number_unsigned_t>(std::numeric_limits<long long>::max())) return skipping();
    return number(static_cast<long long>(value));
  }
  bool number_float(json::number_float_t, const std::string&) { return skipping(); }
  bool binary(json::binary_t&) { return false; }
  bool string(std::string& value) {
    if (depth_ == 1 && field_ == Field::Address) {
      if (!decodeInPlace(value)) return false;
      remoteAddress = std::move(value);
      return true;
    }
    return decodeInPlace(value) && placeValue(CacheValue(std::move(value)));
  }
  bool start_object(std::size_t) {
    if (++depth_ > SessionRecord::kMaxDepth) return false;
    if (depth_ == 1) return true;
    if (depth_ == 2 && field_ == Field::Lifetimes) return true;
    return openContainer(CacheValue::Map{});
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) {
    if (++depth_ > SessionRecord::kMaxDepth) return false;
    if (depth_ == 1) return false;  // a row is an object
    return openContainer(CacheValue::List{});
  }
  bool end_array() { return close(); }
  bool key(std::string& name) {
    if (depth_ == 1) return topKey(name);
    if (field_ == Field::Skip) return true;
    if (!decodeInPlace(name)) return false;
    key_ = std::move(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  enum class Field { None, Entry, Created, Accessed, Address, Lifetimes, Skip };

  bool topKey(const std::string& name) {
    open_.clear();
    key_.clear();
    if (!isReserved(name)) {
      std::string decoded = name;
      if (!decodeInPlace(decoded)) return false;
      field_ = Field::Entry;
      entry_ = std::move(decoded);
      return true;
    }
    if (name == kCreated) field_ = Field::Created;
    else if (name == kAccessed) field_ = Field::Accessed;
    else if (name == kRemoteAddress) field_ = Field::Address;
    else if (name == kLifetimes) field_ = Field::Lifetimes;
    else field_ = Field::Skip;
    return true;
  }

  // A number is a bookkeeping field or a lifetime; anywhere else it makes
  // the row unreadable.
  bool number(long long value) {
    if (field_ == Field::Skip) return true;
    if (depth_ == 1 && field_ == Field::Created) created = value;
    else if (depth_ == 1 && field_ == Field::Accessed) accessed = value;
    else if (depth_ == 2 && field_ == Field::Lifetimes) lifetimes[key_] = value;
    else return false;
    return true;
  }

  bool skipping() const { return field_ == Field::Skip; }

  // Stores value where the reader stands: as an entry, a map member or a
  // list item. Anything else than an entry's value is wrong there.
  bool placeValue(CacheValue value) {
    if (field_ == Field::Skip) return true;
    if (field_ != Field::Entry) return false;
    if (open_.empty()) {
      entries.insert_or_assign(entry_, std::move(value));
      return true;
    }
    CacheValue& container = *open_.back();
    if (container.isMap()) {
      container.map().insert_or_assign(key_, std::move(value));
    } else {
      container.list().push_back(std::move(value));
    }
    return true;
  }

  bool openContainer(CacheValue empty) {
    if (field_ == Field::Skip) return true;
    if (field_ != Field::Entry) return false;
    CacheValue* placed = nullptr;
    if (open_.empty()) {
      placed = &entries.insert_or_assign(entry_, std::move(empty)).first->second;
    } else if (CacheValue& container = *open_.back(); container.isMap()) {
      placed = &container.map().insert_or_assign(key_, std::move(empty)).first->second;
    } else {
      container.list().push_back(std::move(empty));
      placed = &container.list().back();
    }
    open_.push_back(placed);
    return true;
  }

  bool close() {
    if (depth_ >= 2 && field_ != Field::Skip && !(depth_ == 2 && field_ == Field::Lifetimes)) open_.pop_back();
    --depth_;
    return true;
  }

  int depth_ = 0;
  Field field_ = Field::None;
  std::string entry_;                // the entry being read
  std::string key_;                  // the member key being read
  std::vector<CacheValue*> open_;    // the entry's maps and lists being filled
};

// a - b, held at the ends of the range instead of overflowing.
long long saturatingDifference(long long a, long long b) {
  long long difference;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return b < 0 ? std::numeric_limits<long long>::max() : std::numeric_limits<long long>::min();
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
  // The row's members in key order (bytewise, as their encoded keys sort),
  // each written by a function of its own.
  std::vector<std::pair<std::string, std::function<void(std::string&)>>> members;
  for (const auto& entry : entries_) {
    const CacheValue& value = entry.second;
    if (!endsNow(entry.first)) members.emplace_back(entry.first, [&value](std::string& out) { writeValue(out, value); });
  }
  members.emplace_back(kId, [this](std::string& out) { writeString(out, id_); });
  members.emplace_back(kCreated, [this](std::string& out) { out += std::to_string(created_); });
  members.emplace_back(kAccessed, [accessed](std::string& out) { out += std::to_string(accessed); });
  members.emplace_back(kRemoteAddress, [this](std::string& out) { writeString(out, remoteAddress_); });
  members.emplace_back(kLifetimes, [this, &endsNow](std::string& out) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, seconds] : lifetimes_) {
      if (endsNow(key)) continue;
      if (!first) out.push_back(',');
      first = false;
      writeString(out, key);
      out.push_back(':');
      out += std::to_string(seconds);
    }
    out.push_back('}');
  });
  std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out = "{";
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) out.push_back(',');
    writeString(out, members[i].first);
    out.push_back(':');
    members[i].second(out);
  }
  out.push_back('}');
  return out;
}

std::optional<SessionRecord> SessionRecord::parse(std::string id, std::string_view text) {
  RowReader reader;
  if (!json::sax_parse(text.begin(), text.end(), &reader)) return std::nullopt;
  if (!reader.created || !reader.accessed) return std::nullopt;
  SessionRecord record;
  record.id_ = std::move(id);
  record.created_ = *reader.created;
  record.accessed_ = *reader.accessed;
  record.storedAccess_ = *reader.accessed;
  record.loadedText_ = text;
  record.remoteAddress_ = std::move(reader.remoteAddress);
  record.lifetimes_ = std::move(reader.lifetimes);
  record.entries_ = std::move(reader.entries);
  return record;
}
