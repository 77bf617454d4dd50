#include "startup/Random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace Random {

void bytes(void* buffer, std::size_t n) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (n > 0) {
    ssize_t got = getrandom(out, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::abort();  // no kernel randomness: nothing safe to hand out
    }
    out += got;
    n -= static_cast<std::size_t>(got);
  }
}

namespace {

// The draws below this limit, a multiple of bound, fall uniformly on the
// numbers below bound; the others are drawn again.
std::uint32_t acceptedBelow(std::uint32_t bound) { return UINT32_MAX - UINT32_MAX % bound; }

}  // namespace

std::uint32_t below(std::uint32_t bound) {
  const std::uint32_t limit = acceptedBelow(bound);
  std::uint32_t value;
  do bytes(&value, sizeof value);
  while (value >= limit);
  return value % bound;
}

std::string fromAlphabet(std::string_view alphabet, std::size_t length) {
  const auto bound = static_cast<std::uint32_t>(alphabet.size());
  const std::uint32_t limit = acceptedBelow(bound);
  std::string out;
  out.reserve(length);
  // One draw for the whole text (a few more when some are refused).
  std::vector<std::uint32_t> draws;
  while (out.size() < length) {
    draws.resize(length - out.size());
    bytes(draws.data(), draws.size() * sizeof draws[0]);
    for (std::uint32_t value : draws)
      if (value < limit) out.push_back(alphabet[value % bound]);
  }
  return out;
}

}  // namespace Random
