#include "web/ResponseHeaders.h"

namespace Web {

void printHeaderBlock(std::string_view block, std::FILE* out) {
  std::fwrite(block.data(), 1, block.size(), out);
}

}  // namespace Web
