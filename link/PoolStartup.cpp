/*
 * Strips a freshly started pool process of what it inherited. detachFromRequest rewires the three
 * standard descriptors to /dev/null and closes all others but one, which it moves above them.
 * cleanEnvironment copies a few variables aside, clears the environment, zeroes the original
 * environment block in memory and then sets the copies again.
 */
#include "link/PoolStartup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "link/ConnectionPool.h"
#include "startup/VIVerezidLog.h"

namespace PoolStartup {
namespace {

void log(const std::string& text, const char* level) { VIVerezidLog::log(text, level, "VQCommander"); }

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// Overwrites the text of the environment the process was started with
// (fields env_start and env_end of /proc/self/stat).
void wipeStartEnvironment() {
  std::ifstream stat("/proc/self/stat");
  std::string line;
  if (!std::getline(stat, line)) return;
  // The command name in field 2 is in parentheses and may itself hold blanks or ")", so the search
  // runs from the end. close + 2 skips the ")" and the blank after it.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  unsigned long long start = 0, end = 0;
  // The text after ")" begins with field 3; env_start and env_end are
  // fields 50 and 51.
  for (int number = 3; number <= 51 && fields >> field; ++number) {
    if (number == 50) start = std::strtoull(field.c_str(), nullptr, 10);
    if (number == 51) end = std::strtoull(field.c_str(), nullptr, 10);
  }
  // Nothing is written when a field is missing or unparsable (strtoull then gives 0), or when the
  // range is empty.
  if (start != 0 && end > start) std::memset(reinterpret_cast<void*>(start), 0, end - start);
}

}  // namespace

int detachFromRequest(int keep) {
  // F_DUPFD gives the lowest free number at or above 3, which lifts keep out of the three numbers
  // that the dup2 calls below overwrite.
  int kept = keep >= 0 ? fcntl(keep, F_DUPFD_CLOEXEC, 3) : -1;
  int null = open("/dev/null", O_RDWR);
  if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) {
    log(std::string("Cannot close STDOUT: ") + std::strerror(errno), "ERROR");
    _exit(1);
  }
  if (kept >= 3) {
    // The two ranges together close everything from 3 upward except kept, and the original number
    // of keep is among them.
    close_range(3, static_cast<unsigned>(kept) - 1, 0);
    close_range(static_cast<unsigned>(kept) + 1, ~0U, 0);
  } else {
    close_range(3, ~0U, 0);
  }
  return kept;
}

void cleanEnvironment(const std::string& libraryPath) {
  std::vector<std::pair<const char*, std::string>> kept;
  for (const char* name : {"PATH", "HOME", "LANG"})
    if (std::optional<std::string> value = variable(name)) kept.emplace_back(name, *value);
  const std::string library = ConnectionPool::libraryPathFor(variable("LD_LIBRARY_PATH").value_or(""), libraryPath);
  if (!library.empty()) kept.emplace_back("LD_LIBRARY_PATH", library);
  // The values were copied into strings beforehand because wipeStartEnvironment zeroes the memory
  // that the getenv pointers point into.
  clearenv();
  wipeStartEnvironment();
  for (const auto& [name, value] : kept) setenv(name, value.c_str(), 1);
  log("connectionStart(): library path set to: " + library, "DEBUG");
}

}  // namespace PoolStartup
