#pragma once
// The three named pipes of a connection pool, "/tmp/ruduz_" + pid + ".out",
// ".err" and ".in", and the rules both sides keep about them.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace PoolPipes {

// Length of the process cookie in front of every line on ".in".
inline constexpr std::size_t kCookieLength = 21;
// The most bytes one framed line (cookie, text, line feed) may have.
inline constexpr std::size_t kMaxFramedLine = 4096;
// Permission bits of every pool pipe.
inline constexpr mode_t kMode = 0700;

// "/tmp/ruduz_" + id + suffix, suffix one of ".out", ".err", ".in".
std::string path(const std::string& id, const char* suffix);

// True when the open descriptor is a named pipe owned by the effective
// user with exactly the pool's permission bits.
bool isOwnPoolPipe(int fd);
// The same test on the status of a path.
bool isOwnPoolPipe(const struct stat& st);

}  // namespace PoolPipes
