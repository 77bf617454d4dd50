/*
 * Accepts a host that matches either anchored pattern: dotted IPv4 with parts 0 to 255 and no
 * leading zeros, or dot-joined labels of 1 to 63 characters.
 */
#include "link/ServerHost.h"

#include <regex>

namespace ServerHost {

bool isAcceptable(const std::string& host) {
  static const std::regex ipv4(
      R"(^((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\.){3}(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])$)");
  static const std::regex name(
      R"(^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$)");
  // Anything longer than 253 characters is refused before either pattern runs.
  if (host.empty() || host.size() > 253) return false;
  return std::regex_match(host, ipv4) || std::regex_match(host, name);
}

}  // namespace ServerHost
