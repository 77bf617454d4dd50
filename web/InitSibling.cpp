#include "web/InitSibling.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "managerdb/DatabaseBootstrap.h"
#include "managerdb/SessionLock.h"
#include "managerdb/SessionStore.h"
#include "startup/VIVerezidLog.h"
#include "web/HttpSession.h"

namespace Main {
namespace {

using FileId = std::pair<dev_t, ino_t>;

// The files of every open database: the file itself and SQLite's journals.
std::vector<FileId> databaseFiles() {
  std::vector<std::string> paths;
  for (const auto& [name, handle] : ManagerDB::DBHandlerPool())
    if (handle) paths.push_back(handle->path());
  if (const Database* configuration = ManagerDB::CFG_DBH()) paths.push_back(configuration->path());
  std::vector<FileId> files;
  for (const std::string& path : paths)
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
      struct stat st;
      if (stat((path + suffix).c_str(), &st) == 0) files.emplace_back(st.st_dev, st.st_ino);
    }
  return files;
}

// The descriptors of this process that are open on one of files.
std::vector<int> descriptorsOn(const std::vector<FileId>& files) {
  std::vector<int> found;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return found;
  const int own = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == own) continue;
    struct stat st;
    if (fstat(static_cast<int>(fd), &st) != 0) continue;
    for (const FileId& file : files)
      if (file == FileId(st.st_dev, st.st_ino)) found.push_back(static_cast<int>(fd));
  }
  closedir(dir);
  return found;
}

}  // namespace

void initSibling() {
  const BrowserSession* session = HTTPSession();
  VIVerezidLog::log("closing unused resources: BrowserSession " + (session ? session->id() : std::string("(none)")),
                    "HARD");
  SessionLock::closeAfterFork();
  // The records belong to the parent: even a stray write-back here finds
  // nothing to write.
  if (SessionStore* store = SessionStore::current()) store->abandon();
  const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int fd : descriptorsOn(databaseFiles())) {
    // The descriptor number stays taken, but by /dev/null: the database
    // handles of this process still refer to it and must never reach the
    // file again.
    if (devNull < 0 || dup3(devNull, fd, O_CLOEXEC) < 0) {
      close(fd);
      VIVerezidLog::log("Cannot close data base descriptor " + std::to_string(fd), "WARNING");
    }
  }
  if (devNull >= 0) close(devNull);
}

}  // namespace Main
