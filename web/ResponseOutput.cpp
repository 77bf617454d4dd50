/*
 * Holds the response in one process-wide string: printHeader and print append to it, discard
 * empties it and clears the header mark, and send writes it out.
 */
#include "web/ResponseOutput.h"

#include <string>

#include "startup/RequestValues.h"

namespace Web::Response {
namespace {

std::string pending;
bool sent = false;

}  // namespace

void printHeader(std::string_view block) {
  pending.append(block);
  RequestValues::current().headerBlockPrinted = true;
}

void print(std::string_view text) { pending.append(text); }

void discard() {
  pending.clear();
  RequestValues::current().headerBlockPrinted = false;
}

void send(std::FILE* out) {
  // When nothing is pending, nothing is written and sentAnything stays false.
  if (pending.empty()) return;
  std::fwrite(pending.data(), 1, pending.size(), out);
  std::fflush(out);
  pending.clear();
  sent = true;
}

bool sentAnything() { return sent; }

}  // namespace Web::Response
