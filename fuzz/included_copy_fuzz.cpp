// The reload's check of the console's web server file against root's copy
// that the web server includes: whatever passes it differs from the copy
// only in the address-restriction section, and that section holds one
// "Allow from" line of plain host entries (or of entries that the copy's
// own line holds already), nothing the web server could take for another
// directive, a quoted argument or a piped command.
//
// Input: root's copy up to a NUL byte, then the console's file.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/FixedResolver.h"
#include "fuzz/FuzzSupport.h"
#include "pages/AddressRestrictions.h"
#include "pages/IncludedCopyCheck.h"

namespace {

Fuzz::FixedResolver resolver;

bool isLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fuzz::quietLog();
  NameResolver::install(&resolver);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fuzz::Input input(data, size);
  const std::string_view copy = input.piece();
  const std::string_view written = input.rest();
  std::optional<AddressRestrictions::Section> included = AddressRestrictions::findSection(copy);

  // The copy with its section as the console writes it always passes.
  if (included) {
    const std::string line = AddressRestrictions::allowFromLine("10.0.0.1 All");
    const std::string own = AddressRestrictions::withSection(copy, *included, line);
    Fuzz::check(WebServerConf::whyNotIncludable(own, copy).empty(), "the console's own line passes", own);
  }

  if (!WebServerConf::whyNotIncludable(written, copy).empty()) return 0;
  Fuzz::check(included.has_value(), "a copy without a section takes nothing");
  std::optional<AddressRestrictions::Section> mine = AddressRestrictions::findSection(written);
  Fuzz::check(mine.has_value(), "what passes has a section", written);
  Fuzz::check(written.substr(0, mine->begin) == copy.substr(0, included->begin) &&
                  written.substr(mine->end) == copy.substr(included->end),
              "what passes equals the copy outside the section", written);

  const std::string_view section = written.substr(mine->begin, mine->end - mine->begin);
  // What root's copy allows already may stand again as it is.
  const std::vector<std::string> kept =
      AddressRestrictions::allowedEntries(copy.substr(included->begin, included->end - included->begin));
  auto isKept = [&kept](std::string_view word) { return std::find(kept.begin(), kept.end(), word) != kept.end(); };
  std::size_t lines = 0;
  for (std::size_t start = 0; start <= section.size();) {
    std::size_t end = section.find('\n', start);
    if (end == std::string_view::npos) end = section.size();
    const std::string_view line = section.substr(start, end - start);
    start = end + 1;
    std::vector<std::string_view> words;
    for (std::size_t i = 0; i < line.size();) {
      const std::size_t from = line.find_first_not_of(" \t", i);
      if (from == std::string_view::npos) break;
      const std::size_t to = std::min(line.find_first_of(" \t", from), line.size());
      words.push_back(line.substr(from, to - from));
      i = to;
    }
    if (words.empty()) continue;
    ++lines;
    Fuzz::check(words.size() >= 3 && words[0] == "Allow" && words[1] == "from", "the line is an Allow from line", line);
    for (std::size_t i = 2; i < words.size(); ++i) {
      if (isKept(words[i])) continue;
      for (char c : words[i])
        Fuzz::check(isLetterOrDigit(c) || c == '.' || c == '-',
                    "a new entry holds letters, digits, dots and dashes only", line);
      // No entry begins with "-", which would be an option for some readers.
      Fuzz::check(words[i].front() != '-', "no new entry begins with a dash", line);
    }
  }
  Fuzz::check(lines == 1, "the section holds one line", section);
  return 0;
}
