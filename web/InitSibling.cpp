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

// The files of the database at path: the file itself and SQLite's journals.
std::vector<FileId> databaseFiles(const std::string& path) {
  std::vector<FileId> files;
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

// Points the descriptors of the database at path at devNull. The number
// stays taken, but by /dev/null: the handle of this process still refers to
// it and must never reach the file again. False when one could not be.
bool detach(const std::string& path, int devNull) {
  bool ok = true;
  for (int fd : descriptorsOn(databaseFiles(path))) {
    if (devNull >= 0 && dup3(devNull, fd, O_CLOEXEC) >= 0) continue;
    close(fd);
    ok = false;
  }
  return ok;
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
  for (const auto& [name, handle] : ManagerDB::DBHandlerPool())
    if (handle && !detach(handle->path(), devNull))
      VIVerezidLog::log("Cannot close data base '" + name + "'", "WARNING");
  if (const Database* configuration = ManagerDB::openCFG_DBH(); configuration && !detach(configuration->path(), devNull))
    VIVerezidLog::log("Cannot close data base 'CFG_DBH'", "WARNING");
  if (devNull >= 0) close(devNull);
}

}  // namespace Main
