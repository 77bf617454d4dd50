#pragma once
// The request process's attachment to one connection pool: the read ends
// of its ".out" and ".err" pipes and the write end of its ".in" pipe, each
// under an exclusive lock. The attachment belongs to the process, not to
// an object, so a process is attached to at most one pool; it lasts until
// the process ends (the exit releases the locks and the pool sees its
// client leave) or until the process lets go of it (detach).
#include <string>

namespace PoolAttachment {

// Attaches to the pool of connection id "<pid>-<token>":
//   1. the pool must hold its token file with that token; a token file that
//      nobody holds any more is an ended pool, whose files are removed now;
//   2. its pipes are opened and locked in the order ".out", ".err", ".in",
//      within the attach limit; only named pipes owned by the effective
//      user with the pool's mode are accepted, opened without following
//      links;
//   3. a hello line with a fresh nonce goes to the pool.
// Returns the marker with which the pool answers the hello on ".out" and
// on ".err": what those pipes bring before it (what an earlier request
// left unread) is not this request's (MarkerSkip.h). The request writes
// its first line without waiting for it. On success the new handles
// replace the
// process's earlier attachment (whose pool then sees its client leave); on
// failure the earlier attachment stays as it was.
// Throws Exception::VQCommander::ConnectionBusy when the locks stay taken
// for the whole limit, and Exception::VQCommander::Error when the id is not
// of that form, the pool has ended or another pool has its pid, a pipe
// cannot be opened or is not the pool's, or the hello cannot be written.
std::string attach(const std::string& id);

// Lets go of the attachment: the pool sees its client leave at once.
void detach();

// The attached handles (-1 before the first attach and after detach).
int outFd();
int errFd();
int inFd();

// Writes bytes (at most one framed line) to ".in" in one write, waiting at
// most the reply deadline for room. A closed pool is an error, never a
// signal. Throws Exception::VQCommander::Error with "Cannot send bytes to
// server connection: syswrite failed: " + the system's text.
void writeLine(const std::string& bytes);

// True when the last failed writeLine found the pool gone (a broken pipe).
bool poolGoneOnWrite();

}  // namespace PoolAttachment
