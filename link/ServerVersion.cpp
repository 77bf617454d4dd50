/*
 * Holds the one description in a function-local static optional, which callers read by reference
 * and which is replaced or emptied in place.
 */
#include "link/ServerVersion.h"

namespace ServerVersion {
namespace {

std::optional<std::string>& stored() {
  static std::optional<std::string> value;
  return value;
}

}  // namespace

const std::optional<std::string>& description() { return stored(); }
void setDescription(std::string text) { stored() = std::move(text); }
void clearDescription() { stored().reset(); }

}  // namespace ServerVersion
