/*
 * Writes header blocks straight to a stream; printResponseHeader also flushes stdout and marks the
 * request as having its header.
 */
#include "web/ResponseHeaders.h"

#include "startup/RequestValues.h"

namespace Web {

void printHeaderBlock(std::string_view block, std::FILE* out) {
  std::fwrite(block.data(), 1, block.size(), out);
}

void printResponseHeader(std::string_view block) {
  printHeaderBlock(block);
  std::fflush(stdout);
  RequestValues::current().headerBlockPrinted = true;
}

}  // namespace Web
