#include "pages/HostNames.h"

namespace HostNames {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool isValidHostName(std::string_view text) {
  if (text.empty() || text.front() == '-') return false;
  for (char c : text)
    if (!isLetter(c) && !isDigit(c) && c != '.' && c != '-') return false;
  return true;
}

bool isDottedIPv4(std::string_view text) {
  int groups = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view group = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (group.empty() || group.size() > 3) return false;
    int value = 0;
    for (char c : group) {
      if (!isDigit(c)) return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255 || ++groups > 4) return false;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return groups == 4;
}

bool isValidPort(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  long value = 0;
  for (char c : text) {
    if (!isDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= 65535;
}

}  // namespace HostNames
