// The suite's leftover check knows a pool's files by the token the pool
// started with: under a pid that another process now uses, the files are
// never reported nor removed. The files here are made by hand under this
// test program's own pid, which no pool can have while it runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/LeftoverCheck.h"

namespace {

using Paths = std::vector<std::string>;

const std::string kToken = "0123456789abcdef0123456789abcdef";
const std::string kOtherToken = "fedcba9876543210fedcba9876543210";

std::string poolPath(const char* suffix) { return "/tmp/ruduz_" + std::to_string(getpid()) + suffix; }

const char* const kPipes[] = {".out", ".err", ".in"};

void writeToken(const std::string& token) {
  const std::string path = poolPath(".token");
  unlink(path.c_str());
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, token.data(), token.size()), static_cast<ssize_t>(token.size()));
  close(fd);
}

void makePipes() {
  for (const char* suffix : kPipes) ASSERT_EQ(mkfifo(poolPath(suffix).c_str(), 0700), 0) << poolPath(suffix);
}

// The pool files that exist now, in the order .out, .err, .in, .token.
Paths existing() {
  Paths found;
  for (const char* suffix : {".out", ".err", ".in", ".token"}) {
    struct stat st;
    if (lstat(poolPath(suffix).c_str(), &st) == 0) found.push_back(poolPath(suffix));
  }
  return found;
}

void removeAll() {
  for (const char* suffix : {".out", ".err", ".in", ".token"}) unlink(poolPath(suffix).c_str());
}

TEST(LeftoverCheck, RemovesAPoolsFilesOnlyWhileItsTokenFileHoldsItsToken) {
  const Paths all = {poolPath(".out"), poolPath(".err"), poolPath(".in"), poolPath(".token")};
  struct Case {
    const char* what;
    // Before the pool is remembered.
    std::function<void()> before;
    // Between remembering it and the check: what became of its files.
    std::function<void()> after;
    const char* remembered;  // the token the check learnt
    Paths removed;
  } cases[] = {
      {"the pool left its files", [] { writeToken(kToken); makePipes(); }, [] {}, kToken.c_str(), all},
      {"the pid went to another pool, which took the token file over",
       [] { writeToken(kToken); makePipes(); }, [] { writeToken(kOtherToken); }, kToken.c_str(), {}},
      {"another pool of the pid made its files anew",
       [] { writeToken(kToken); },
       [] { removeAll(); writeToken(kOtherToken); makePipes(); }, kToken.c_str(), {}},
      {"the pool removed its token file and left pipes", [] { writeToken(kToken); makePipes(); },
       [] { unlink(poolPath(".token").c_str()); }, kToken.c_str(), {}},
      {"the pool's files were gone when it was remembered", [] {},
       [] { writeToken(kOtherToken); makePipes(); }, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    removeAll();
    c.before();
    testsupport::rememberPool(getpid());
    EXPECT_EQ(testsupport::rememberedToken(getpid()), c.remembered);
    c.after();
    const Paths before = existing();
    EXPECT_EQ(testsupport::removeLeftoverPoolFiles(), c.removed);
    Paths left = before;
    std::erase_if(left, [&](const std::string& p) { return std::count(c.removed.begin(), c.removed.end(), p); });
    EXPECT_EQ(existing(), left);
    EXPECT_EQ(testsupport::rememberedToken(getpid()), "") << "the check forgets every pool";
    removeAll();
  }
}

TEST(LeftoverCheck, LeavesATokenFileThatALiveProcessHoldsLocked) {
  removeAll();
  writeToken(kToken);
  makePipes();
  testsupport::rememberPool(getpid());
  // A lock on an open file of its own: to the check, a live pool.
  const int held = open(poolPath(".token").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(testsupport::removeLeftoverPoolFiles(), Paths{});
  EXPECT_EQ(existing().size(), 4u);
  close(held);
  removeAll();
}

}  // namespace
