#include "pages/HostNames.h"

#include <cctype>

namespace HostNames {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The port number of text; 0 when it is none.
long portNumber(std::string_view text) {
  if (text.empty() || text.size() > 5) return 0;
  long value = 0;
  for (char c : text) {
    if (!isDigit(c)) return 0;
    value = value * 10 + (c - '0');
  }
  return value <= 65535 ? value : 0;
}

}  // namespace

bool isValidHostName(std::string_view text) {
  if (text.empty() || text.front() == '-') return false;
  for (char c : text)
    if (!isLetter(c) && !isDigit(c) && c != '.' && c != '-') return false;
  return true;
}

bool isValidPort(std::string_view text) { return portNumber(text) != 0; }

bool isSamePort(std::string_view a, std::string_view b) {
  return isValidPort(a) && portNumber(a) == portNumber(b);
}

bool isReservedHost(std::string_view host) {
  constexpr std::string_view kPrefix = "viverezid-";
  if (host.size() < kPrefix.size()) return false;
  for (std::size_t i = 0; i < kPrefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(host[i])) != kPrefix[i]) return false;
  return true;
}

}  // namespace HostNames
