#pragma once
// The suite's own check that it leaves nothing behind: at the end of every
// test program run, no child process (the program adopts the orphans of
// its children) may still be alive, and no file "/tmp/ruduz_<pid>.*" (the
// pipes and the token file) of a pool the tests made may still exist. What
// is found is reported as a failure and cleaned up.
//
// A pool's files are known by its token, which the check reads from the
// token file when it learns the pool's pid: the files under that pid are
// the pool's only while the token file still holds that token. Those of a
// later process that got the same pid (another test program's pool, which
// runs at the same time) are never reported nor touched.
#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

// Registers the pid of a connection pool a test made, so that the final
// check also looks for its pipes; the pool's token is read now.
void rememberPool(pid_t pid);

// The token that the final check knows for pid; empty when it knows none.
std::string rememberedToken(pid_t pid);

// The part of the final check that looks at the pools' files: removes the
// files of every remembered pool whose token file still holds its token
// (and that no live process holds locked), forgets every pool, and
// returns the paths removed.
std::vector<std::string> removeLeftoverPoolFiles();

// Marks a child that its owner waits for itself (ChildProcess), so that
// the check never reaps it behind the owner's back.
void trackChild(pid_t pid, bool tracked);

// True when the pool process has ended; waits up to about ten seconds.
bool waitForPoolEnd(pid_t pid);

// The state letter of process pid as /proc shows it ('R', 'S', 'T', 'Z'
// and so on), or 0 when there is none; its parent's pid goes to parent
// when one is given.
char processState(pid_t pid, pid_t* parent = nullptr);

// True when any of the pool's files (its three pipes, its token file)
// exists.
bool poolFilesExist(pid_t pid);

}  // namespace testsupport
