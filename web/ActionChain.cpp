/*
 * Splits a dotted method chain into its first name and the remainder.
 */
#include "web/PageHandler.h"

namespace Actions {

std::pair<std::optional<std::string>, std::string> shiftNextMethod(std::string_view chain) {
  const std::size_t dot = chain.find('.');
  if (dot == std::string_view::npos) {
    std::optional<std::string> first;
    if (!chain.empty()) first = std::string(chain);
    // Without a dot, the whole chain is returned as both the first name and the remainder, and an
    // empty chain gives no name.
    return {first, std::string(chain)};
  }
  std::optional<std::string> first;
  if (chain.find_first_not_of('.') != std::string_view::npos) first = std::string(chain.substr(0, dot));
  return {first, std::string(chain.substr(dot + 1))};
}

}  // namespace Actions
