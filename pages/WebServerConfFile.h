#pragma once
// Reading and rewriting the web server's configuration file that holds the
// address restrictions.
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace WebServerConf {

// A failure to read or write the file; its text is what the page reports.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole file. Throws Failure "Can't read '<path>': <system error>".
std::string readWhole(const std::string& path);

// How long a rewrite waits for the lock that another writer holds.
inline constexpr std::chrono::milliseconds kLockWait{10000};

// Rewrites the file under an exclusive lock on it, waiting at most lockWait
// for the lock. A path that is a symbolic link rewrites the link's target
// and the link stays. edit gets the text as it
// is now and gives the new text, or nothing to leave the file as it is; what
// edit throws goes through. The new text is written to a temporary file in
// the target's own folder with the old file's mode, owner and group, which
// then takes the old file's place. True when the file was rewritten. Throws
// Failure "Can't read '<path>': <error>" or "Can't update '<path>':
// <error>" and a line break (the lock still held after lockWait is "Can't
// update" with the system's text for EWOULDBLOCK); the file is then as it
// was.
bool rewrite(const std::string& path, const std::function<std::optional<std::string>(const std::string&)>& edit,
             std::chrono::milliseconds lockWait = kLockWait);

}  // namespace WebServerConf
