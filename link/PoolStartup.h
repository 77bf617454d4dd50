#pragma once
// The first steps of a freshly forked connection-pool process: letting go
// of what it inherited from the request.
#include <string>

namespace PoolStartup {

// Points standard input, output and error at /dev/null (so that nothing
// written there reaches a pool pipe that happens to get their numbers) and
// closes every other inherited descriptor but keep, which is moved above
// them: the new number of keep is returned (-1 when keep is -1). Ends the
// process when /dev/null cannot be opened.
int detachFromRequest(int keep);

// Replaces the request's environment (its CGI variables carry the
// request's parameters, a server password among them) by exactly PATH,
// HOME and LANG when they are set, and LD_LIBRARY_PATH as libraryPathFor
// makes it; the text of the inherited environment is overwritten, so that
// it no longer shows in the process's environment either.
void cleanEnvironment(const std::string& libraryPath);

}  // namespace PoolStartup
