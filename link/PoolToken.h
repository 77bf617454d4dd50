#pragma once
// The token file of a connection pool, "/tmp/ruduz_" + pid + ".token": the
// pool keeps its random token in it and holds it locked (close-on-exec, so
// that the ssh client never inherits the lock) for its whole life. The
// lock ends with the process, however it ends, so a request can tell a
// live pool from the pipes that a killed one left behind, and from another
// pool that got the same pid later.
#include <string>

#include "link/UniqueFd.h"

namespace PoolToken {

// In a new pool: creates (or takes over from an ended pool of the same
// pid) the token file of pid, locks it and writes token into it. Returns
// the locked descriptor, or an invalid one with the reason in why; a lock
// that another process holds for LinkTimings::kPoolStartLimit is not
// awaited longer.
UniqueFd take(const std::string& pid, const std::string& token, std::string& why);

// In a request: who holds the token file of pid.
enum class Holder {
  Ours,     // a live pool with this token
  Another,  // a live pool with another token: the pid was used again
  Nobody,   // the pool that wrote it has ended; its pipes and token file are removed now
  NoFile,   // there is no token file
  Foreign,  // the name is taken by something that is no token file of this user
};
Holder holder(const std::string& pid, const std::string& token);

// Removes the pool pipes of pid that are named pipes of this user; true
// when none of another kind or owner stands in their place (why then
// names it).
bool removeOwnPipes(const std::string& pid, std::string& why);

}  // namespace PoolToken
