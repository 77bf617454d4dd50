#pragma once
// Name answers for the fuzz targets that check host names, without asking
// the network: a name's answer depends only on the name (none, a good
// address, or an address with a group above 255).
#include <cstddef>
#include <string>
#include <vector>

#include "startup/NameResolver.h"

namespace Fuzz {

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

}  // namespace Fuzz
