/*
 * Finds the marked address-restriction section in configuration text, replaces what it holds with
 * one "Allow from" line, reads entries back out for the options page, and checks a typed host list
 * before it is written. findSection locates the section and withSection splices in a line built by
 * allowFromLine. allowedEntries and showList read an existing section. checkIsValidHost filters
 * each entry through faultsOf, which resolves names through NameResolver or normalizes dotted
 * digits with inet_aton.
 */
#include "pages/AddressRestrictions.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "pages/HostNames.h"
#include "startup/NameResolver.h"

namespace AddressRestrictions {
namespace {

// White space as the section format counts it.
bool isMarkerSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// isSpace adds form feed and vertical tab to the marker white space; it is the set used for
// splitting words and for collapsing blanks in the Allow line.
bool isSpace(char c) { return isMarkerSpace(c) || c == '\f' || c == '\v'; }

// word, compared without regard to case with lower, which is in small
// letters.
bool isWord(std::string_view word, std::string_view lower) {
  return word.size() == lower.size() && std::equal(word.begin(), word.end(), lower.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

// The end of the marker "###" white space word white space "###" that
// begins at position at, or nothing when none begins there.
std::optional<std::size_t> markerEnd(std::string_view text, std::size_t at, std::string_view word) {
  auto hashes = [&](std::size_t i) { return text.substr(i, 3) == "###"; };
  auto spaces = [&](std::size_t i) {
    std::size_t j = i;
    while (j < text.size() && isMarkerSpace(text[j])) ++j;
    return j;
  };
  if (!hashes(at)) return std::nullopt;
  std::size_t i = spaces(at + 3);
  // At least one white-space character must separate the hashes from the word on each side, so
  // "###ADDRESS RESTRICTIONS START###" is no marker; the result is the index just past the closing
  // hashes.
  if (i == at + 3 || text.substr(i, word.size()) != word) return std::nullopt;
  std::size_t j = spaces(i + word.size());
  if (j == i + word.size() || !hashes(j)) return std::nullopt;
  return j + 3;
}

}  // namespace

std::optional<Section> findSection(std::string_view text) {
  std::optional<Section> section;
  std::size_t at = text.find("###");
  // Searching again from at + 1, not at + 3, lets a run such as "####" still yield a marker that
  // starts at its second hash.
  for (; at != std::string_view::npos; at = text.find("###", at + 1)) {
    if (auto end = markerEnd(text, at, "ADDRESS RESTRICTIONS START")) {
      section = Section{*end, 0};
      break;
    }
  }
  if (!section) return std::nullopt;
  std::optional<std::size_t> stop;
  // The loop does not stop at the first hit, so the last stop marker after the start wins; a stop
  // marker before the start marker is never looked at.
  for (at = text.find("###", section->begin); at != std::string_view::npos; at = text.find("###", at + 1))
    if (markerEnd(text, at, "ADDRESS RESTRICTIONS STOP")) stop = at;
  if (!stop) return std::nullopt;
  section->end = *stop;
  return section;
}

std::string withSection(std::string_view text, const Section& section, std::string_view line) {
  // Example: for "A" + start marker + "OLD" + stop marker + "B", the result is "A", the start
  // marker, "\n", line, "\n", the stop marker and "B"; "OLD" is dropped.
  std::string out(text.substr(0, section.begin));
  out += '\n';
  out += line;
  out += '\n';
  out += text.substr(section.end);
  return out;
}

std::string allowFromLine(std::string_view hosts) {
  std::string list;
  for (char c : hosts)
    if (c != '*') list += c;
  while (!list.empty() && (list.back() == '\n' || list.back() == '\r')) list.pop_back();
  // After "*" and trailing line breaks are removed, a list that is empty or only white space
  // becomes "All".
  if (list.find_first_not_of(" \t\n\r\f\v") == std::string::npos) list = "All";

  const std::string raw = "\tAllow from " + list;
  std::string line;
  // Each run of two or more white-space characters becomes one blank and carriage returns are
  // dropped; a lone white-space character is kept as it is, which is how the leading TAB survives.
  // Example: hosts "a  b\t\tc*" give "\tAllow from a b c".
  for (std::size_t i = 0; i < raw.size();) {
    if (raw[i] == '\r') {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < raw.size() && isSpace(raw[j])) ++j;
    if (j - i >= 2) {
      line += ' ';
      i = j;
    } else {
      line += raw[i++];
    }
  }
  // After collapsing, at most one trailing white-space character can remain, and it is removed
  // here.
  if (!line.empty() && isSpace(line.back())) line.pop_back();
  return line;
}

std::vector<std::string> allowedEntries(std::string_view section) {
  std::vector<std::string> entries;
  auto words = [](std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (true) {
      while (i < line.size() && isSpace(line[i])) ++i;
      if (i == line.size()) return out;
      std::size_t start = i;
      while (i < line.size() && !isSpace(line[i])) ++i;
      out.push_back(line.substr(start, i - start));
    }
  };
  // Lines are split on '\n'; the "<=" lets a last line without a line break be read, and a
  // carriage return before a break is white space, so CRLF lines parse too.
  for (std::size_t start = 0; start <= section.size();) {
    std::size_t end = section.find('\n', start);
    if (end == std::string_view::npos) end = section.size();
    const std::vector<std::string_view> line = words(section.substr(start, end - start));
    // Both words match in any case and may follow blanks; every later word on the line becomes an
    // entry.
    if (line.size() >= 2 && isWord(line[0], "allow") && isWord(line[1], "from"))
      entries.insert(entries.end(), line.begin() + 2, line.end());
    start = end + 1;
  }
  return entries;
}

ShownList showList(std::string_view section) {
  ShownList shown;
  std::vector<std::string> entries = allowedEntries(section);
  // rows is counted before a lone "All" is removed, so "Allow from All" gives 3 rows.
  shown.rows = entries.size() + 2;
  // Only a lone "All" means all addresses; "All" next to other entries is shown as an ordinary
  // entry.
  if (entries.size() == 1 && isWord(entries.front(), "all")) {
    shown.allAddresses = true;
    entries.clear();
  }
  std::string joined;
  for (const std::string& entry : entries) joined += (joined.empty() ? "" : " ") + entry + ";";
  shown.allowFromView = joined;  // the entries hold no line breaks
  shown.allowFrom = joined + "\n";
  return shown;
}

}  // namespace AddressRestrictions

namespace Actions {
namespace {

bool isAddressLike(const std::string& entry) {
  return entry.find_first_not_of("0123456789.") == std::string::npos;
}

// The address an entry stands for: a resolved name's first IPv4 address,
// the address that digits and dots spell, or the entry itself.
std::string addressOf(const std::string& entry) {
  if (isAddressLike(entry)) {
    in_addr address{};
    char text[INET_ADDRSTRLEN];
    if (inet_aton(entry.c_str(), &address) && inet_ntop(AF_INET, &address, text, sizeof text)) return text;
    return entry;
  }
  // Only the first resolved address is used; an unresolved name stays as typed and then fails the
  // group check.
  std::vector<std::string> addresses = NameResolver::current().addressesOfHost(entry);
  return addresses.empty() ? entry : addresses.front();
}

// How many faults an entry has (0 for a good one).
int faultsOf(const std::string& entry) {
  if (!HostNames::isValidHostName(entry)) return 1;
  const std::string address = addressOf(entry);
  if (address.size() < 4 || address.size() > 15) return 1;
  int faults = 0, groups = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = address.find('.', start);
    std::string group = address.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (group.empty() || group.size() > 3 || group.find_first_not_of("0123456789") != std::string::npos) return 1;
    if (std::stoi(group) > 255) ++faults;
    ++groups;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  // Any count of groups other than four is a single fault.
  return groups == 4 ? faults : 1;
}

}  // namespace

std::pair<std::string, std::string> checkIsValidHost(const std::string& list) {
  std::string kept, message;
  std::string entry;
  // take judges the entry gathered so far; adjacent separators leave it empty, and then nothing
  // happens.
  auto take = [&] {
    if (entry.empty()) return;
    const int faults = faultsOf(entry);
    for (int i = 0; i < faults; ++i) message += "<br>" + entry + " is not a valid host";
    if (faults == 0) kept += (kept.empty() ? "" : " ") + entry;
    entry.clear();
  };
  for (char c : list) {
    if (c == '\n' || c == ';' || c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v')
      take();
    else
      entry += c;
  }
  take();
  // Only the leading "<br>" is removed, so the message starts with the first entry's text.
  if (message.rfind("<br>", 0) == 0) message.erase(0, 4);
  return {kept, message};
}

}  // namespace Actions
