// The set-up script's update ends the connection pools of an earlier
// console: processes of the product's executable whose pipes have no
// token file beside them. It is sourced, so that only that step runs
// (the rest of an update changes the web server's files).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/CgiRunner.h"
#include "tests/support/ChildProcess.h"

namespace {

using namespace testsupport;

std::string poolFile(pid_t pid, const char* suffix) { return "/tmp/ruduz_" + std::to_string(pid) + suffix; }

bool pipesExist(pid_t pid) {
  struct stat st;
  return lstat(poolFile(pid, ".in").c_str(), &st) == 0;
}

std::string fileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A process that runs program (a copy of sleep) for a minute, once it has
// started it.
std::unique_ptr<ChildProcess> running(const std::string& program) {
  auto child = std::make_unique<ChildProcess>([program](const MessageChannel&) {
    execl(program.c_str(), "viverezid", "60", static_cast<char*>(nullptr));
    return 127;
  });
  char resolved[PATH_MAX];
  const std::string wanted = realpath(program.c_str(), resolved) ? resolved : program;
  const std::string exe = "/proc/" + std::to_string(child->pid()) + "/exe";
  for (int i = 0; i < 400; ++i) {
    char target[PATH_MAX] = {};
    if (readlink(exe.c_str(), target, sizeof target - 1) > 0 && wanted == target) break;
    usleep(5000);
  }
  return child;
}

TEST(SetupScript, AnUpdateEndsThePoolsOfTheEarlierKindOnly) {
  TestTree tree;
  tree.writeFile("scripts/setup/viverezid", fileText(std::string(VIVEREZID_SOURCE_DIR) + "/scripts/setup/viverezid"),
                 0755);
  tree.writeFile("bin/viverezid", fileText("/bin/sleep"), 0755);

  // A pool of the earlier kind, one of this kind (with its token file), and
  // another program that happens to have pipes of that name.
  auto earlier = running(tree.path("bin/viverezid"));
  auto current = running(tree.path("bin/viverezid"));
  auto other = running("/bin/sleep");
  for (const ChildProcess* child : {earlier.get(), current.get(), other.get()})
    for (const char* suffix : {".out", ".err", ".in"}) mkfifo(poolFile(child->pid(), suffix).c_str(), 0700);
  close(open(poolFile(current->pid(), ".token").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));

  RunResult r = runProgram({"/bin/bash", "-c", "source '" + tree.path("scripts/setup/viverezid") +
                                                   "' && end_earlier_pools"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("connection pools of the earlier kind ended: 1"), std::string::npos) << r.out;
  EXPECT_EQ(earlier->wait(std::chrono::seconds(5)), 128 + SIGTERM);
  EXPECT_FALSE(pipesExist(earlier->pid()));
  EXPECT_TRUE(pipesExist(current->pid()));
  EXPECT_TRUE(pipesExist(other->pid()));
  for (const ChildProcess* child : {earlier.get(), current.get(), other.get()})
    for (const char* suffix : {".out", ".err", ".in", ".token"}) unlink(poolFile(child->pid(), suffix).c_str());
}

// The web server never lists the folders of the statistics pictures: their
// names are all another browser session needs to see its pictures.
TEST(SetupScript, TheWebServerConfigurationListsNoStatisticsFolder) {
  TestTree tree;
  tree.writeFile("scripts/setup/viverezid", fileText(std::string(VIVEREZID_SOURCE_DIR) + "/scripts/setup/viverezid"),
                 0755);
  RunResult r = runProgram({"/bin/bash", "-c", "source '" + tree.path("scripts/setup/viverezid") + "' && write_web_conf"});
  ASSERT_EQ(r.status, 0) << r.err;
  char resolved[PATH_MAX];
  ASSERT_NE(realpath(tree.root().c_str(), resolved), nullptr);
  const std::string conf = tree.readFile("etc/manager.conf");
  const std::string block = "<Directory \"" + std::string(resolved) +
                            "/share/htdocs/viverezid/images/stats/tmp\">\n    Options -Indexes\n";
  EXPECT_NE(conf.find(block), std::string::npos) << conf;
}

}  // namespace
