#pragma once
// What the fuzz targets share: cutting one input into the pieces a target
// needs, checking a property, and keeping the console's log quiet.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "startup/VIVerezidLog.h"

namespace Fuzz {

// Reads one fuzz input from its start: single bytes, pieces ending at a NUL
// byte, and whatever is left. Past the end every read gives 0 or "".
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  // The next byte.
  unsigned char byte() {
    if (rest_.empty()) return 0;
    unsigned char b = static_cast<unsigned char>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }
  // The text up to the next NUL byte (or the end); the NUL is taken too.
  std::string_view piece() {
    std::size_t nul = rest_.find('\0');
    std::string_view text = rest_.substr(0, nul);
    rest_.remove_prefix(nul == std::string_view::npos ? rest_.size() : nul + 1);
    return text;
  }
  // Everything not read yet.
  std::string_view rest() {
    std::string_view text = rest_;
    rest_ = {};
    return text;
  }

 private:
  std::string_view rest_;
};

// Where a broken property is told: standard error as the program started
// with it, which stays open when the fuzzer closes standard error to keep
// the console's own warnings out of its output.
inline const int reportFd = dup(STDERR_FILENO);

// Stops the run with a finding when a property does not hold.
inline void check(bool holds, const char* property, std::string_view detail = {}) {
  if (holds) return;
  dprintf(reportFd, "property broken: %s\n%.*s\n", property, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// Sends the console's log entries nowhere (the default would be syslog).
inline void quietLog() {
  VIVerezidLog::setSink([](const std::string&, const std::string&) {});
}

}  // namespace Fuzz
