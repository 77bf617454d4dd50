// The address restrictions of the web server's configuration file: a typed
// host list checked and written into the file's section, and the section
// shown again, as the options page does.
//
// Input: the file's text up to a NUL byte, then the typed host list.
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "pages/AddressRestrictions.h"
#include "pages/HostNames.h"
#include "startup/NameResolver.h"
#include "startup/TextFields.h"

namespace {

// Answers for the network without asking it: a name's answer depends only
// on the name (none, a good address, or a group above 255).
class FixedResolver : public NameResolver {
 public:
  std::string hostOfAddress(const std::string&) override { return ""; }
  std::vector<std::string> addressesOfHost(const std::string& host) override {
    std::size_t sum = 0;
    for (unsigned char c : host) sum = sum * 31 + c;
    switch (sum % 3) {
      case 0: return {};
      case 1: return {"192.0.2." + std::to_string(sum % 256)};
      default: return {"300.1.2.3"};
    }
  }
};

FixedResolver resolver;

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

  std::optional<AddressRestrictions::Section> section = AddressRestrictions::findSection(text);
  if (section) {
    Fuzz::check(section->begin <= section->end && section->end <= text.size(), "the section lies in the file");
    AddressRestrictions::showList(text.substr(section->begin, section->end - section->begin));
  }

  // Only good host names are kept, and the line written holds nothing but
  // them on one line.
  const auto [kept, message] = Actions::checkIsValidHost(typed);
  const std::vector<std::string> entries = TextFields::split(kept, ' ');
  for (const std::string& entry : entries)
    Fuzz::check(HostNames::isValidHostName(entry), "a kept entry is a good host name", entry);
  const std::string line = AddressRestrictions::allowFromLine(kept);
  Fuzz::check(line.starts_with("\tAllow from ") && line.find_first_of("\r\n#") == std::string::npos,
              "the line is one Allow from line", line);
  if (!section) return 0;

  // The rewritten file keeps everything around the section, holds exactly
  // the line in it, and rewriting it again changes nothing.
  const std::string out = rewritten(text, line);
  std::optional<AddressRestrictions::Section> now = AddressRestrictions::findSection(out);
  Fuzz::check(now.has_value(), "the rewritten file has its section", out);
  Fuzz::check(out.substr(now->begin, now->end - now->begin) == "\n" + line + "\n", "the section holds the line", out);
  Fuzz::check(out.substr(0, now->begin) == text.substr(0, section->begin), "the text before the section stays", out);
  Fuzz::check(out.substr(now->end) == text.substr(section->end), "the text after the section stays", out);
  Fuzz::check(rewritten(out, line) == out, "writing the same line again changes nothing", out);

  // The page shows every address of the line.
  const AddressRestrictions::ShownList shown = AddressRestrictions::showList("\n" + line + "\n");
  for (const std::string& entry : entries)
    if (entry.find_first_not_of("0123456789.") == std::string::npos)
      Fuzz::check(shown.allowFromView.find(entry) != std::string::npos, "an address of the line is shown", entry);
  return 0;
}
