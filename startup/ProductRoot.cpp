#include "startup/ProductRoot.h"

#include <cstdlib>

const std::string& productRoot() {
#ifdef VIVEREZID_TEST_OVERRIDES
  static const std::string root = [] {
    const char* given = std::getenv("VIVEREZID_TEST_ROOT");
    return std::string(given && *given ? given : VIVEREZID_PRODUCT_ROOT);
  }();
#else
  static const std::string root = VIVEREZID_PRODUCT_ROOT;
#endif
  return root;
}

std::optional<std::chrono::milliseconds> testReplyDeadline() {
#ifdef VIVEREZID_TEST_OVERRIDES
  const char* given = std::getenv("VIVEREZID_TEST_REPLY_DEADLINE_MS");
  if (given && *given) return std::chrono::milliseconds(std::atol(given));
#endif
  return std::nullopt;
}
