#pragma once
// The suite's own check that it leaves nothing behind: at the end of every
// test program run, no child process (the program adopts the orphans of
// its children) may still be alive, and no file "/tmp/ruduz_<pid>.*" (the
// pipes and the token file) of a pool the tests made may still exist. What is found is reported as a
// failure and cleaned up.
#include <sys/types.h>

namespace testsupport {

// Registers the pid of a connection pool a test made, so that the final
// check also looks for its pipes.
void rememberPool(pid_t pid);

// Marks a child that its owner waits for itself (ChildProcess), so that
// the check never reaps it behind the owner's back.
void trackChild(pid_t pid, bool tracked);

// True when the pool process has ended; waits up to about ten seconds.
bool waitForPoolEnd(pid_t pid);

// True when any of the pool's files (its three pipes, its token file)
// exists.
bool poolFilesExist(pid_t pid);

}  // namespace testsupport
