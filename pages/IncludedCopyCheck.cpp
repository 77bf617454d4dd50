#include "pages/IncludedCopyCheck.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "pages/AddressRestrictions.h"

namespace WebServerConf {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The words of line, split at runs of blanks and tabs.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i == line.size()) return out;
    const std::size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    out.push_back(line.substr(start, i - start));
  }
}

// Why entry may not stand in the "Allow from" line, or "". An entry of the
// included copy's own line stands there already: the console keeps such an
// entry as it is, also one that the host check would refuse now.
std::string whyNotAllowed(std::string_view entry, const std::vector<std::string>& included) {
  if (entry == "All" || std::find(included.begin(), included.end(), entry) != included.end()) return "";
  const std::string text(entry);
  auto [kept, faults] = Actions::checkIsValidHost(text);
  if (!faults.empty() || kept != text) return "'" + text + "' is not a valid host";
  return "";
}

// Why section may not be the written section, or "".
std::string whyNotAllowFrom(std::string_view section, const std::vector<std::string>& included) {
  bool seen = false;
  for (std::size_t start = 0; start <= section.size();) {
    std::size_t end = section.find('\n', start);
    if (end == std::string_view::npos) end = section.size();
    const std::string_view line = section.substr(start, end - start);
    start = end + 1;
    const std::vector<std::string_view> parts = words(line);
    if (parts.empty()) continue;
    if (seen) return "the address restriction section holds more than the \"Allow from\" line";
    if (parts.size() < 3 || parts[0] != "Allow" || parts[1] != "from")
      return "the address restriction section holds another line than \"Allow from\"";
    for (std::size_t i = 2; i < parts.size(); ++i)
      if (std::string why = whyNotAllowed(parts[i], included); !why.empty()) return why;
    seen = true;
  }
  return seen ? "" : "the address restriction section has no \"Allow from\" line";
}

}  // namespace

std::string whyNotIncludable(std::string_view written, std::string_view copy) {
  const std::optional<AddressRestrictions::Section> mine = AddressRestrictions::findSection(written);
  const std::optional<AddressRestrictions::Section> included = AddressRestrictions::findSection(copy);
  if (!included) return "the included copy has no address restriction section";
  if (!mine) return "the address restriction section is missing";
  if (written.substr(0, mine->begin) != copy.substr(0, included->begin) ||
      written.substr(mine->end) != copy.substr(included->end))
    return "the file differs from the included copy outside the address restriction section";
  return whyNotAllowFrom(written.substr(mine->begin, mine->end - mine->begin),
                         AddressRestrictions::allowedEntries(copy.substr(included->begin, included->end - included->begin)));
}

}  // namespace WebServerConf
