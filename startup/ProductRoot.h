#pragma once
#include <chrono>
#include <optional>
#include <string>

// The product root directory ("/usr/VQ" unless the build says otherwise).
// Every built-in default path of the console and the set-up script's path are
// made from it. A test build also takes it from VIVEREZID_TEST_ROOT.
const std::string& productRoot();

// A test build only (the product build gives nothing): a reply deadline in
// milliseconds from VIVEREZID_TEST_REPLY_DEADLINE_MS, so that tests of the
// executable need not wait a minute for a deadline to pass.
std::optional<std::chrono::milliseconds> testReplyDeadline();
