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
