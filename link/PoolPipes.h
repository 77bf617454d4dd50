#pragma once
// The files of a connection pool in /tmp and the rules both sides keep
// about them: the three named pipes "/tmp/ruduz_" + pid + ".out", ".err"
// and ".in", and the token file ".token" that the pool holds locked for its
// whole life. A connection id names a pool by its pid and its token
// together ("<pid>-<token>"), so that a later process with the same pid is
// never taken for it.
//
// A request that attaches writes a hello line with a nonce of its own on
// ".in"; the pool never passes it to the server and answers with a marker
// that carries the nonce on ".out" and on ".err". What the request finds on
// those pipes before its markers belongs to an earlier request.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace PoolPipes {

// Length of the process cookie in front of every line on ".in".
inline constexpr std::size_t kCookieLength = 21;
// The most bytes one framed line (cookie, text, line feed) may have.
inline constexpr std::size_t kMaxFramedLine = 4096;
// Permission bits of every pool pipe, and of the token file.
inline constexpr mode_t kMode = 0700;
inline constexpr mode_t kTokenMode = 0600;
// Length of a pool's token and of a request's nonce (lower-case hex).
inline constexpr std::size_t kTokenLength = 32;

// The hello line of a request: kHello + nonce + "\n". The cookie alphabet
// has no "#", so no framed line begins so.
inline constexpr std::string_view kHello = "#attach ";
// The pool's answer on ".out" and ".err": kMarker + nonce + "\n".
inline constexpr std::string_view kMarker = "#attached ";

// "/tmp/ruduz_" + pid + suffix, suffix one of ".out", ".err", ".in", ".token".
std::string path(const std::string& pid, const char* suffix);

// A fresh random token or nonce.
std::string newToken();

// The pid and the token of a connection id "<pid>-<token>"; nothing when
// the text is not of that form.
struct PoolId {
  std::string pid;
  std::string token;
};
std::optional<PoolId> parseId(std::string_view id);
std::string idText(const std::string& pid, const std::string& token);

// True when the open descriptor is a named pipe owned by the effective
// user with exactly the pool's permission bits.
bool isOwnPoolPipe(int fd);
// The same test on the status of a path.
bool isOwnPoolPipe(const struct stat& st);

}  // namespace PoolPipes
