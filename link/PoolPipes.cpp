/*
 * Builds and checks the names that a pool and its requests share. These are the pipe paths under
 * /tmp, random lower-case hex tokens, and "pid-token" ids. parseId takes an id apart again and
 * uses the same hex test that newToken's alphabet satisfies. The descriptor form of isOwnPoolPipe
 * fetches the status with fstat and then runs the stat form's test.
 */
#include "link/PoolPipes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "startup/Random.h"

namespace PoolPipes {
namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";

bool isToken(std::string_view text) {
  return text.size() == kTokenLength &&
         std::all_of(text.begin(), text.end(), [](char c) { return kHexDigits.find(c) != std::string_view::npos; });
}

}  // namespace

std::string path(const std::string& pid, const char* suffix) { return "/tmp/ruduz_" + pid + suffix; }

std::string newToken() { return Random::fromAlphabet(kHexDigits, kTokenLength); }

std::optional<PoolId> parseId(std::string_view id) {
  const std::size_t dash = id.find('-');
  // Only the first dash counts, so a second dash ends up in the token and fails the hex test. An
  // empty pid, a pid of ten or more characters, or one with a leading zero (such as "0123-…")
  // gives nothing.
  if (dash == std::string_view::npos || dash == 0 || dash > 9 || id[0] == '0') return std::nullopt;
  const std::string_view pid = id.substr(0, dash);
  if (!std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  if (!isToken(id.substr(dash + 1))) return std::nullopt;
  return PoolId{std::string(pid), std::string(id.substr(dash + 1))};
}

std::string idText(const std::string& pid, const std::string& token) { return pid + "-" + token; }

bool isOwnPoolPipe(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && isOwnPoolPipe(st);
}

bool isOwnPoolPipe(const struct stat& st) {
  // Masking with 07777 keeps the setuid, setgid and sticky bits in the comparison, so a pipe with
  // any of them set fails.
  return S_ISFIFO(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 07777) == kMode;
}

}  // namespace PoolPipes
