// The browser-session id in a Cookie header.
//
// Input: the header.
#include <algorithm>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "web/HttpSession.h"

namespace {

bool isIdCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

const std::string kPlanted = "Planted_0123456789abcdefghijklmn";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fuzz::quietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string header = std::string(Fuzz::Input(data, size).rest());
  const std::string id = Main::sessionIdFromCookie(header);
  if (!id.empty()) {
    Fuzz::check(id.size() == 32 && std::all_of(id.begin(), id.end(), isIdCharacter),
                "an id is 32 letters, digits or \"_\"", id);
    Fuzz::check(header.find("CGISESSID=" + id) != std::string::npos, "the id stands in the header", id);
  }
  // A cookie added after the others never replaces an id found before it,
  // and is found when there was none.
  const std::string later = Main::sessionIdFromCookie(header + "; CGISESSID=" + kPlanted);
  Fuzz::check(later == (id.empty() ? kPlanted : id), "the first id in the header counts", later);
  return 0;
}
