#pragma once
// One record of the session table as a request holds it: named entries with
// optional per-entry lifetimes, and the store's bookkeeping (creation time,
// last access time, the remote address that created it).
//
// In the table a record is one JSON object: the bookkeeping fields under
// keys that begin with "_SESSION_", every entry under its own key. Texts are
// byte strings; each byte becomes the code point of the same number, so
// every byte 0x00-0xFF survives. JSON null is an undefined value.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "managerdb/CacheValue.h"

class SessionRecord {
 public:
  // A new, empty record created at now.
  SessionRecord(std::string id, long long now, std::string remoteAddress);

  const std::string& id() const { return id_; }

  // The entry key itself, or nullptr when there is none or the record is
  // deleted.
  CacheValue* get(std::string_view key);
  // Sets entry key to value and returns the stored entry; nullptr (nothing
  // stored) when the record is deleted or the key is reserved ("_SESSION_").
  CacheValue* set(std::string_view key, CacheValue value);
  // Gives entry key a lifetime of seconds, counted from the record's last
  // load. Ignored on a deleted record.
  void setLifetime(std::string_view key, long long seconds);

  // From now on the record has no entries and its row goes at write-back.
  void markDeleted();
  bool isDeleted() const { return deleted_; }
  // True for a record that no row held when it was opened.
  bool isNew() const { return isNew_; }
  // True once an entry was set in this request.
  bool hasStored() const { return stored_; }

  // A new access at now: drops every entry whose lifetime ran out since the
  // last access, then makes now the last access time.
  void touch(long long now);

  // For a record read from a row: whether the record differs from the row
  // in nothing but its access time (entries changed in place count as
  // changes). False for a new record.
  bool differsOnlyInAccessTime() const;
  // Seconds from the stored access time to now (held at the ends of the
  // range, whatever the row holds).
  long long secondsSinceStoredAccess(long long now) const;
  // True when an entry that is written back has a lifetime, which counts
  // from the access time.
  bool hasLifetimes() const;

  // The row text, and the record read back from one (nothing when the text
  // is not a record, or nests deeper than kMaxDepth; the caller logs that).
  std::string serialize() const;
  static std::optional<SessionRecord> parse(std::string id, std::string_view text);

  // How deep the values of a row may nest (the record itself is level 1).
  static constexpr int kMaxDepth = 64;

 private:
  SessionRecord() = default;
  std::string serializeAt(long long accessed) const;

  std::string id_;
  long long created_ = 0;
  long long accessed_ = 0;
  std::string remoteAddress_;
  CacheValue::Map entries_;
  std::map<std::string, long long, std::less<>> lifetimes_;
  std::string loadedText_;      // the row as read; empty for a new record
  long long storedAccess_ = 0;  // the access time the row holds
  bool deleted_ = false;
  bool isNew_ = false;
  bool stored_ = false;
};

// "+<number><unit>" with unit s, m or h, in seconds; nothing for any other
// text.
std::optional<long long> parseLifetime(std::string_view text);
