// The text of a cache record's row: written as the JSON dump of the record
// (keys in order, the same escapes), every byte a code point of its own,
// and read back with the row format's rules.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "managerdb/SessionRecord.h"

namespace {

using Map = CacheValue::Map;
using List = CacheValue::List;

// Every byte, as a text.
std::string everyByte() {
  std::string bytes;
  // All 256 byte values, NUL first; std::string keeps the embedded zero bytes.
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

// The JSON text of bytes as the rows hold it: one code point per byte.
std::string codePoints(const std::string& bytes) {
  // Each byte becomes the code point of the same number, written in UTF-8: below 0x80 one byte,
  // otherwise two. For 0xE9, 0xE9 >> 6 is 3 and 0xE9 & 0x3F is 0x29, giving 0xC3 0xA9.
  std::string utf8;
  for (unsigned char b : bytes) {
    if (b < 0x80) {
      utf8.push_back(static_cast<char>(b));
    } else {
      utf8.push_back(static_cast<char>(0xC0 | (b >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return utf8;
}

TEST(SessionRecordRow, TheRowIsTheJsonDumpOfTheRecord) {
  SessionRecord record("vq_row", 1700000000, "10.0.0.1");
  record.set("texts", Map{{everyByte(), everyByte()}, {"quote\"back\\slash", "tab\tline\nend\r"}});
  record.set("ZZ upper", List{"a", CacheValue(), Map{}, List{}, List{"b", List{"c"}}});
  record.set("_not reserved", Map{{"k", "v"}});
  record.setLifetime("texts", 60);
  // "gone" gets a lifetime of 0 before it is set, and the expected row holds neither its lifetime
  // nor its entry, while "texts" keeps its 60.
  record.setLifetime("gone", 0);
  record.set("gone", Map{{"x", "y"}});

  // nlohmann::json keeps object keys sorted, so matching its dump needs serialize to write keys in
  // byte order: "ZZ upper" before "_SESSION_ID" before "_not reserved" before "texts", and the
  // all-bytes key, starting with NUL, first in its map.
  nlohmann::json expected = {
      {"_SESSION_ID", "vq_row"},
      {"_SESSION_CTIME", 1700000000},
      {"_SESSION_ATIME", 1700000000},
      {"_SESSION_REMOTE_ADDR", "10.0.0.1"},
      {"_SESSION_EXPIRE_LIST", {{"texts", 60}}},
      {"texts", {{codePoints(everyByte()), codePoints(everyByte())}, {"quote\"back\\slash", "tab\tline\nend\r"}}},
      {"ZZ upper", {"a", nullptr, nlohmann::json::object(), nlohmann::json::array(), {"b", {"c"}}}},
      {"_not reserved", {{"k", "v"}}},
  };
  const std::string row = record.serialize();
  EXPECT_EQ(row, expected.dump());

  std::optional<SessionRecord> back = SessionRecord::parse("vq_row", row);
  ASSERT_TRUE(back);
  // Parsing and writing again yields the same text, and the all-bytes key reads back as the raw
  // bytes, not as their UTF-8 form.
  EXPECT_EQ(back->serialize(), row);
  EXPECT_EQ(*back->get("texts")->find(everyByte()), CacheValue(everyByte()));
  // A JSON null inside a list reads back as an undefined value.
  EXPECT_TRUE((*back->get("ZZ upper")->asList())[1].isUndefined());
  EXPECT_EQ(back->get("gone"), nullptr);
}

TEST(SessionRecordRow, RowsAreReadByTheFormatsRules) {
  // The two times most cases start from; the cases show that a missing or fractional creation time
  // makes a row unreadable.
  const std::string times = R"("_SESSION_CTIME":1,"_SESSION_ATIME":2)";
  struct Case {
    const char* what;
    std::string row;
    bool readable;
  };
  // Entries may hold only texts, nulls, maps and lists, with no code point above U+00FF, so each
  // character maps back to one byte; numbers and other kinds are accepted only under _SESSION_ID
  // and unknown _SESSION_ keys.
  const Case cases[] = {
      {"the bookkeeping alone", "{" + times + "}", true},
      {"spaces between the tokens", "{ \"_SESSION_CTIME\" : 1 ,\n \"_SESSION_ATIME\" : 2 , \"k\" : [ null , \"x\" ] }", true},
      {"an id and unknown bookkeeping of any kind", "{" + times + R"(,"_SESSION_ID":5,"_SESSION_OTHER":[1,true,{"a":2.5}]})", true},
      {"a later entry of one key wins", "{" + times + R"(,"k":"a","k":{"b":"c"}})", true},
      {"no creation time", R"({"_SESSION_ATIME":2})", false},
      {"a creation time that is no whole number", R"({"_SESSION_CTIME":1.5,"_SESSION_ATIME":2})", false},
      {"a number in an entry", "{" + times + R"(,"k":{"n":5}})", false},
      {"a boolean in an entry", "{" + times + R"(,"k":[true]})", false},
      {"a code point above U+00FF", "{" + times + R"(,"k":"\u0100"})", false},
      {"a key above U+00FF", "{" + times + R"(,"\u0100":"v"})", false},
      {"a remote address that is no text", "{" + times + R"(,"_SESSION_REMOTE_ADDR":null})", false},
      {"lifetimes that are no map", "{" + times + R"(,"_SESSION_EXPIRE_LIST":[1]})", false},
      {"a lifetime that is no number", "{" + times + R"(,"_SESSION_EXPIRE_LIST":{"k":"1m"}})", false},
      {"a list", "[1,2]", false},
      {"text after the record", "{" + times + "} x", false},
      {"no record", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<SessionRecord> read = SessionRecord::parse("vq_row", c.row);
    EXPECT_EQ(read.has_value(), c.readable);
  }
  // cases[3] is the row with a duplicate key; the later value, a map, is the one kept.
  std::optional<SessionRecord> later = SessionRecord::parse("vq_row", cases[3].row);
  ASSERT_TRUE(later);
  EXPECT_EQ(*later->get("k"), CacheValue(Map{{"b", "c"}}));
}

}  // namespace
