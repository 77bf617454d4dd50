// The address restrictions of the web server's configuration file: a typed
// host list checked and written into the file's section, and the section
// shown again, as the options page does.
//
// Input: the file's text up to a NUL byte, then the typed host list.
#include <string>
#include <vector>

#include "fuzz/FixedResolver.h"
#include "fuzz/FuzzSupport.h"
#include "pages/AddressRestrictions.h"
#include "pages/HostNames.h"
#include "startup/TextFields.h"

namespace {

Fuzz::FixedResolver resolver;

// The file with the section holding line, and the section found in it.
std::string rewritten(std::string_view text, std::string_view line) {
  std::optional<AddressRestrictions::Section> section = AddressRestrictions::findSection(text);
  Fuzz::check(section.has_value(), "the section is there to rewrite");
  return AddressRestrictions::withSection(text, *section, line);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fuzz::quietLog();
  NameResolver::install(&resolver);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fuzz::Input input(data, size);
  const std::string_view text = input.piece();
  const std::string typed(input.rest());

  // Only good host names are kept of a typed list.
  const auto [kept, message] = Actions::checkIsValidHost(typed);
  for (const std::string& entry : TextFields::split(kept, ' '))
    Fuzz::check(HostNames::isValidHostName(entry), "a kept entry is a good host name", entry);

  std::optional<AddressRestrictions::Section> section = AddressRestrictions::findSection(text);
  if (!section) return 0;
  Fuzz::check(section->begin <= section->end && section->end <= text.size(), "the section lies in the file");
  const std::string_view before = text.substr(section->begin, section->end - section->begin);
  const std::vector<std::string> existing = AddressRestrictions::allowedEntries(before);
  Fuzz::check(AddressRestrictions::showList(before).rows == existing.size() + 2, "a row for every entry");

  // The page writes the entries the line holds as they are, and the new
  // ones that were kept: one line, read back entry by entry as written.
  std::string hosts;
  for (const std::string& entry : existing) hosts += entry + " ";
  hosts += kept;
  const std::string line = AddressRestrictions::allowFromLine(hosts);
  Fuzz::check(line.starts_with("\tAllow from ") && line.find_first_of("\r\n") == std::string::npos,
              "the line is one Allow from line", line);
  std::vector<std::string> written;
  for (std::string entry : TextFields::split(hosts, ' ')) {
    std::erase(entry, '*');
    if (!entry.empty()) written.push_back(entry);
  }
  if (written.empty()) written = {"All"};

  // The rewritten file keeps everything around the section, holds exactly
  // the line in it, and rewriting it again changes nothing.
  const std::string out = rewritten(text, line);
  std::optional<AddressRestrictions::Section> now = AddressRestrictions::findSection(out);
  Fuzz::check(now.has_value(), "the rewritten file has its section", out);
  const std::string_view after = std::string_view(out).substr(now->begin, now->end - now->begin);
  Fuzz::check(after == "\n" + line + "\n", "the section holds the line", out);
  Fuzz::check(out.substr(0, now->begin) == text.substr(0, section->begin), "the text before the section stays", out);
  Fuzz::check(out.substr(now->end) == text.substr(section->end), "the text after the section stays", out);
  Fuzz::check(rewritten(out, line) == out, "writing the same line again changes nothing", out);
  Fuzz::check(AddressRestrictions::allowedEntries(after) == written, "the entries read back as written", line);
  return 0;
}
