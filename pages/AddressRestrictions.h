#pragma once
// The address-restriction section of the web server's configuration file:
// the text between a start marker ("###", white space, "ADDRESS
// RESTRICTIONS START", white space, "###") and a stop marker (the same with
// "STOP"). The console writes exactly one line into it, a TAB, "Allow
// from " and the allowed hosts (or "All"), between two line breaks.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace AddressRestrictions {

// Where the section lies: from the end of the first start marker to the
// beginning of the last stop marker.
struct Section {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The section of text; nothing when there is no start marker or no stop
// marker after it.
std::optional<Section> findSection(std::string_view text);

// text with the section replaced by a line break, line and a line break;
// the markers stay as they are.
std::string withSection(std::string_view text, const Section& section, std::string_view line);

// The "Allow from" line for the hosts that checkIsValidHost kept ("All"
// when there are none): TAB, "Allow from ", the hosts separated by single
// blanks, without "*" and carriage returns.
std::string allowFromLine(std::string_view hosts);

// The entries of the section's "Allow from" lines (the two words in any
// case, at the start of a line after blanks), in their order, as written.
std::vector<std::string> allowedEntries(std::string_view section);

// What the options page shows of the section: every entry of its "Allow
// from" lines, each followed by ";" and separated by blanks, or, when the
// one entry is "All", no entry and the word that all addresses may come.
struct ShownList {
  std::string allowFrom;      // ALLOW_FROM: the entries and a line break
  std::string allowFromView;  // ALLOW_FROM_VIEW
  bool allAddresses = false;  // ALLOW_FROM_ALL
  std::size_t rows = 2;       // ROWS: the entries, plus 2
};
ShownList showList(std::string_view section);

}  // namespace AddressRestrictions

namespace Actions {

// Checks a typed host list (separated by blanks, line breaks, ";" or ",")
// entry by entry. An entry is kept when it is a host name of letters,
// digits, "." and "-" (not beginning with "-") whose address, or the
// entry itself, is a dotted IPv4 address. Names are resolved through
// NameResolver; entries of digits and dots are read as addresses without
// it. Returns the kept entries as typed, separated by single blanks, and
// the message: "<entry> is not a valid host" for each fault found (once
// for each group above 255), joined by "<br>".
std::pair<std::string, std::string> checkIsValidHost(const std::string& list);

}  // namespace Actions
