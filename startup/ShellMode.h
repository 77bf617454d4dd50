#pragma once
// Shell mode: viverezid started from a shell. Prints usage, version or a
// notice, or runs the product's set-up script. Everything goes to standard
// error.
#include <string>
#include <vector>

namespace Main {

// Acts on the first argument (empty when there is none) and returns the
// exit status of the shell mode.
int runShellMode(const std::string& firstArgument);

// The version text, then the usage text.
void print_usage();
// "VIVEREZID - Version <VERSION>-<RELEASE>" and an empty line.
void printVersion();
// The notice of option --info.
void printInfo();

// Runs the set-up script with "--" + name and returns its exit status; a
// user other than root is refused with status 1. The update first brings
// an older configuration database up to the current schema; when that
// fails, the script still runs and the status is 1 unless the script's
// own is not 0.
int run_setup(const std::string& name);

// The texts quoted for a shell command line, joined with single blanks.
std::string shell_quote(const std::vector<std::string>& texts);

// The set-up script: product root + "/scripts/setup/viverezid".
std::string setupScriptPath();

}  // namespace Main
