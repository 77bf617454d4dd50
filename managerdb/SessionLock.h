#pragma once
// The exclusive lock of one browser session: the requests of one browser
// session run their cache records one at a time. The lock is a file next to
// the session database, named after the browser-session id; a request takes
// it as soon as it knows the id and gives it back after its cache records
// are written back. A request that issues a new browser-session id holds the
// new id's lock too until its write-back has committed. Lock descriptors are
// close-on-exec.
#include <chrono>
#include <string>

namespace SessionLock {

// How long a request waits for the lock before it goes on without it.
inline constexpr std::chrono::milliseconds kWait{30000};

// The lock file of browser session id: CGI::Session.db.path + "." + id +
// ".lock".
std::string pathFor(const std::string& sessionId);

// Takes the lock of sessionId (giving back any other lock this process
// holds), waiting at most wait. False, after a WARNING log line, when it
// was not taken: the caller goes on without it.
bool acquire(const std::string& sessionId, std::chrono::milliseconds wait = kWait);

// Takes the lock of sessionId as well, keeping those already held (the
// new id of a browser session while its old one is still locked). The same
// rules as acquire.
bool acquireAlso(const std::string& sessionId, std::chrono::milliseconds wait = kWait);

// Gives every lock back and removes their files. Does nothing when none is
// held; in a forked process it only closes that process's copies.
void release();

// For a process forked while locks are held: closes this process's copies
// of the lock descriptors at once and leaves the locks to the parent.
void closeAfterFork();

// True while this process holds a lock.
bool held();

// True while this process holds the lock of sessionId.
bool holds(const std::string& sessionId);

}  // namespace SessionLock
