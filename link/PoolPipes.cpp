#include "link/PoolPipes.h"

#include <sys/stat.h>
#include <unistd.h>

namespace PoolPipes {

std::string path(const std::string& id, const char* suffix) {
  return "/tmp/ruduz_" + id + suffix;
}

bool isOwnPoolPipe(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && isOwnPoolPipe(st);
}

bool isOwnPoolPipe(const struct stat& st) {
  return S_ISFIFO(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 07777) == kMode;
}

}  // namespace PoolPipes
