/*
 * Gives the product root and the settings only a test build reads; in a test build these come from
 * the environment, where an empty value counts as unset.
 */
#include "startup/ProductRoot.h"

#include <cstdlib>

const std::string& productRoot() {
#ifdef VIVEREZID_TEST_OVERRIDES
  // Worked out on the first call only, so later changes to the variable are not seen.
  static const std::string root = [] {
    const char* given = std::getenv("VIVEREZID_TEST_ROOT");
    return std::string(given && *given ? given : VIVEREZID_PRODUCT_ROOT);
  }();
#else
  static const std::string root = VIVEREZID_PRODUCT_ROOT;
#endif
  return root;
}

std::optional<std::string> testBuildSetting([[maybe_unused]] const char* name) {
#ifdef VIVEREZID_TEST_OVERRIDES
  if (const char* given = std::getenv(name); given && *given) return std::string(given);
#endif
  return std::nullopt;
}
