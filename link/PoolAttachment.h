#pragma once
// The request process's attachment to one connection pool: the read ends
// of its ".out" and ".err" pipes and the write end of its ".in" pipe, each
// under an exclusive lock. The attachment belongs to the process, not to
// an object, so a process is attached to at most one pool; it lasts until
// the process ends (the exit releases the locks and the pool sees its
// client leave).
#include <string>

namespace PoolAttachment {

// Opens and locks the pipes of pool `id` (decimal pid) in the order ".out",
// ".err", ".in", within the attach limit. Only named pipes owned by the
// effective user with the pool's mode are accepted, opened without
// following links. On success the new handles replace the process's
// earlier attachment (whose pool then sees its client leave); on failure
// the earlier attachment stays as it was.
// Throws Exception::VQCommander::ConnectionBusy when the locks stay taken
// for the whole limit, and Exception::VQCommander::Error when a pipe cannot
// be opened or is not the pool's, or when the pool process no longer exists.
void attach(const std::string& id);

// The attached handles (-1 before the first attach).
int outFd();
int errFd();
int inFd();

// Writes bytes (at most one framed line) to ".in" in one write, waiting at
// most the reply deadline for room. A closed pool is an error, never a
// signal. Throws Exception::VQCommander::Error with "Cannot send bytes to
// server connection: syswrite failed: " + the system's text.
void writeLine(const std::string& bytes);

// True when a process of this pid exists and has not ended.
bool poolProcessExists(int pid);

}  // namespace PoolAttachment
