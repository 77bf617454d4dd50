// The session record decoder: a stored row read back, touched and written
// again.
//
// Input: the row's text.
#include <string>

#include "fuzz/FuzzSupport.h"
#include "managerdb/SessionRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = Fuzz::Input(data, size).rest();
  std::optional<SessionRecord> record = SessionRecord::parse("row", text);
  if (!record) return 0;

  // What a record writes, it reads back the same.
  const std::string written = record->serialize();
  std::optional<SessionRecord> again = SessionRecord::parse("row", written);
  Fuzz::check(again.has_value(), "a written record reads back", written);
  Fuzz::check(again->serialize() == written, "a record reads back as it was written", written);

  // A request touches the record at the time of its clock.
  for (long long now : {1700000000LL, 4102444800LL}) {
    SessionRecord touched = *again;
    touched.touch(now);
    Fuzz::check(SessionRecord::parse("row", touched.serialize()).has_value(), "a touched record reads back");
  }
  return 0;
}
