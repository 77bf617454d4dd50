#pragma once
// The program launcher: starts a program as a child process with three new
// pipes, to its standard input and from its standard output and error.
#include <sys/types.h>

#include <string>
#include <vector>

#include "link/UniqueFd.h"

namespace VQOpen3 {

// Starts argv (element 0 is the program; no shell; a name without "/" is
// looked up in PATH; the caller's environment) and returns its pid.
// Afterwards `in` writes to the child's standard input (every write goes
// out at once) and `out` and `err` read its standard output and error.
// Every descriptor is closed in the child except its three pipe ends.
//
// Failures throw Exception::Plain with a text that begins "open3": too few
// arguments, a pipe or the fork that fails, and a program that cannot be
// executed ("open3: exec of <argv joined by blanks> failed: <error>"). The
// child of a failed exec reports to the parent and ends through _exit; it
// never returns here, and the parent has reaped it when the failure is
// thrown.
pid_t open3(UniqueFd& in, UniqueFd& out, UniqueFd& err, const std::vector<std::string>& argv);

}  // namespace VQOpen3
