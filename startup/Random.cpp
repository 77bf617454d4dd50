#include "startup/Random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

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

std::uint32_t below(std::uint32_t bound) {
  // Rejection sampling keeps the draw uniform.
  const std::uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
  std::uint32_t value;
  do bytes(&value, sizeof value);
  while (value >= limit);
  return value % bound;
}

std::string fromAlphabet(std::string_view alphabet, std::size_t length) {
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i)
    out.push_back(alphabet[below(static_cast<std::uint32_t>(alphabet.size()))]);
  return out;
}

}  // namespace Random
