/*
 * Tests for VQOpen3::open3, which starts a program with its standard input, output and error on
 * pipes handed back through three UniqueFd handles, and returns the child's pid. Helpers read a
 * pipe to end of file, reap a child for its exit code, and list this process's unreaped children
 * from /proc. The cases cover arguments with spaces and leading dashes, separate output and error,
 * which descriptors the program inherits, prompt delivery of a write, a program that cannot run,
 * and an empty argument list.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <fstream>
#include <set>
#include <string>

#include "link/VQOpen3.h"
#include "startup/Exception/Exceptions.h"

namespace {

// Everything the descriptor gives until end of file (at most 10 s).
std::string readAll(int fd) {
  std::string text;
  char bytes[1024];
  while (true) {
    pollfd p{fd, POLLIN, 0};
    // A timeout or poll error ends the loop, so a child that never closes its output stalls the
    // test for at most 10 s.
    if (poll(&p, 1, 10000) <= 0) break;
    ssize_t n = read(fd, bytes, sizeof bytes);
    if (n <= 0) break;
    text.append(bytes, static_cast<std::size_t>(n));
  }
  return text;
}

int waitFor(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gives -1, which fails every comparison with 0 below.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The children of this process that exist (running or ended, not reaped).
std::set<pid_t> children() {
  std::set<pid_t> found;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return found;
  while (dirent* task = readdir(tasks)) {
    // Each thread has its own children file, so this covers children forked from any thread; "."
    // and ".." name no such file and add nothing.
    std::ifstream list(std::string("/proc/self/task/") + task->d_name + "/children");
    for (pid_t child; list >> child;) found.insert(child);
  }
  closedir(tasks);
  return found;
}

struct Launched {
  UniqueFd in, out, err;
  pid_t pid = -1;
};

Launched launch(const std::vector<std::string>& argv) {
  Launched l;
  l.pid = VQOpen3::open3(l.in, l.out, l.err, argv);
  return l;
}

TEST(ProgramLauncher, OutputErrorAndArgumentsReachTheirPipes) {
  struct Case {
    std::vector<std::string> argv;
    std::string out, err;
  };
  const Case cases[] = {
      {{"/bin/sh", "-c", "for a; do printf '[%s]' \"$a\"; done", "sh",
        "KbdInteractiveAuthentication no", "-o"},
       "[KbdInteractiveAuthentication no][-o]", ""},
      {{"sh", "-c", "echo out; echo err >&2"}, "out\n", "err\n"},
      // Only the three pipes are open in the program.
      {{"/bin/sh", "-c", "ls /proc/$$/fd; true"}, "0\n1\n2\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv.back());
    Launched l = launch(c.argv);
    // Closing the write end gives the program end of file on its input, so no case can wait for
    // more input.
    l.in.reset();
    EXPECT_EQ(readAll(l.out.get()), c.out);
    EXPECT_EQ(readAll(l.err.get()), c.err);
    EXPECT_EQ(waitFor(l.pid), 0);
  }
}

TEST(ProgramLauncher, AWriteReachesTheProgramAtOnce) {
  Launched l = launch({"/bin/cat"});
  ASSERT_EQ(write(l.in.get(), "hello\n", 6), 6);
  char bytes[16];
  pollfd p{l.out.get(), POLLIN, 0};
  // Waiting while the input is still open shows the bytes are delivered at once rather than only
  // when the pipe closes.
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  EXPECT_EQ(std::string(bytes, static_cast<std::size_t>(read(l.out.get(), bytes, sizeof bytes))), "hello\n");
  l.in.reset();
  EXPECT_EQ(waitFor(l.pid), 0);
}

TEST(ProgramLauncher, AProgramThatCannotRunIsReportedToTheCallerAndLeavesNoChild) {
  // Children of earlier tests of this process are not this test's.
  const std::set<pid_t> before = children();
  UniqueFd in, out, err;
  try {
    VQOpen3::open3(in, out, err, {"/nonexistent/ruduz", "-l", "KbdInteractiveAuthentication no"});
    // Reached only if open3 returns instead of throwing.
    FAIL() << "no failure";
  } catch (const Exception::Plain& failure) {
    EXPECT_EQ(failure.text(),
              "open3: exec of /nonexistent/ruduz -l KbdInteractiveAuthentication no failed: No such "
              "file or directory");
  }
  // After a failed start, the caller's handles are left empty.
  EXPECT_FALSE(in.valid());
  EXPECT_EQ(children(), before);  // the failed child is already reaped
}

TEST(ProgramLauncher, NoProgramIsNotEnoughArguments) {
  UniqueFd in, out, err;
  try {
    VQOpen3::open3(in, out, err, {});
    FAIL() << "no failure";
  } catch (const Exception::Plain& failure) {
    EXPECT_EQ(failure.text(), "open3(in, out, err): not enough arguments");
  }
}

}  // namespace
