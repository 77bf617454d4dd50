#pragma once
#include <optional>
#include <string>

// The product root directory ("/usr/VQ" unless the build says otherwise).
// Every built-in default path of the console and the set-up script's path are
// made from it. A test build also takes it from VIVEREZID_TEST_ROOT.
const std::string& productRoot();

// A setting that only the test build takes, from the environment variable
// name (tests shorten time limits with it); the installed executable
// always answers nothing.
std::optional<std::string> testBuildSetting(const char* name);
