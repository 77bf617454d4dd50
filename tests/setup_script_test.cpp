// The set-up script, sourced so that only the steps under test run, on a
// private tree: the update ends the connection pools of an earlier console
// (processes of the product's executable whose pipes have no token file
// beside them) and moves an installation whose Apache included the
// console's own web server file over to root's copy; the install writes
// that copy once. The Apache include and the sudo rule are files of the
// tree too; nothing of this machine's Apache or sudo is touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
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

// The tree's path as the script sees it (links resolved).
std::string resolvedRoot(const TestTree& tree) {
  char resolved[PATH_MAX];
  return realpath(tree.root().c_str(), resolved) ? resolved : tree.root();
}

// Sources the tree's set-up script with the Apache include and the sudo
// rule in the tree (apache/viverezid.conf, sudoers.d/viverezid), then runs
// commands.
RunResult setupSteps(const TestTree& tree, const std::string& commands) {
  return runProgram({"/bin/bash", "-c",
                     "source '" + tree.path("scripts/setup/viverezid") + "' && apache_conf_available='" +
                         tree.path("apache/viverezid.conf") + "' && sudoers_file='" +
                         tree.path("sudoers.d/viverezid") + "' && " + commands});
}

std::string modeAndOwner(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return "missing";
  std::ostringstream out;
  out << std::oct << (st.st_mode & 07777) << std::dec << " " << st.st_uid << ":" << st.st_gid;
  return out.str();
}

const char kEarlierReload[] = "sudo -n /usr/sbin/apache2ctl graceful >/dev/null && echo reload ok || echo reload failed";

// An installation made before the included copy: Apache includes the
// console's own file, the web server's user may run apache2ctl graceful
// through sudo, and the reload command is the one the set-up wrote then
// (or reloadLine, when given).
void earlierInstallation(const TestTree& tree, const std::optional<std::string>& reloadLine) {
  tree.writeFile("scripts/setup/viverezid", fileText(std::string(VIVEREZID_SOURCE_DIR) + "/scripts/setup/viverezid"),
                 0755);
  const std::string root = resolvedRoot(tree);
  tree.writeConfig("# viverezid configuration\n"
                   "SessionLogLevel = \"ERROR\"\n"
                   "VIVerezidConfPath = \"" + root + "/etc/manager.conf\"\n" +
                   reloadLine.value_or(std::string("ApacheHTTPDReloadCommand = \"") + kEarlierReload + "\"") + "\n" +
                   "ApacheUname = \"nobody\"\n"
                   "ApacheGname = \"nogroup\"\n");
  tree.writeFile("etc/manager.conf",
                 "<Location /viverezid>\n    ### ADDRESS RESTRICTIONS START ###\n\tAllow from 10.0.0.1\n"
                 "### ADDRESS RESTRICTIONS STOP ###\n</Location>\n# edited by hand\n",
                 0644);
  tree.writeFile("apache/viverezid.conf", "Include \"" + root + "/etc/manager.conf\"\n");
  tree.writeFile("sudoers.d/viverezid", "nobody ALL=(root) NOPASSWD: /usr/sbin/apache2ctl graceful\n", 0440);
}

// Everything the update changes, for a comparison of two runs.
std::string installationState(const TestTree& tree) {
  std::string state;
  for (const char* file : {"etc/manager.cfg", "etc/manager.conf", "share/apache2/manager.conf", "share/apache2",
                           "apache/viverezid.conf", "sudoers.d/viverezid"}) {
    state += std::string(file) + " " + modeAndOwner(tree.path(file)) + "\n";
    struct stat st {};
    if (stat(tree.path(file).c_str(), &st) == 0 && S_ISREG(st.st_mode)) state += tree.readFile(file);
  }
  return state;
}

TEST(SetupScript, AnUpdateMovesAnInstallationOfTheEarlierKindOver) {
  TestTree tree;
  earlierInstallation(tree, std::nullopt);
  const std::string root = resolvedRoot(tree);
  const std::string consoleFile = tree.readFile("etc/manager.conf");

  RunResult r = setupSteps(tree, "do_update");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Root's copy, made from the file Apache included until now.
  EXPECT_EQ(tree.readFile("share/apache2/manager.conf"), consoleFile);
  EXPECT_EQ(modeAndOwner(tree.path("share/apache2/manager.conf")), "644 0:0");
  EXPECT_EQ(modeAndOwner(tree.path("share/apache2")), "755 0:0");
  // The console's own file stays the web server's user's.
  EXPECT_EQ(tree.readFile("etc/manager.conf"), consoleFile);
  EXPECT_EQ(modeAndOwner(tree.path("etc/manager.conf")), "644 65534:65534");
  // Apache includes the copy; the web server's user may run the reload
  // alone, without arguments.
  EXPECT_EQ(tree.readFile("apache/viverezid.conf"), "Include \"" + root + "/share/apache2/manager.conf\"\n");
  EXPECT_EQ(tree.readFile("sudoers.d/viverezid"), "nobody ALL=(root) NOPASSWD: " + root + "/sbin/viverezid-reload \"\"\n");
  EXPECT_EQ(modeAndOwner(tree.path("sudoers.d/viverezid")), "440 0:0");
  // The earlier reload command is replaced; every other line stays.
  EXPECT_EQ(tree.readFile("etc/manager.cfg"),
            "# viverezid configuration\n"
            "SessionLogLevel = \"ERROR\"\n"
            "VIVerezidConfPath = \"" + root + "/etc/manager.conf\"\n"
            "ApacheHTTPDReloadCommand = \"sudo -n " + root + "/sbin/viverezid-reload | grep -x 'reload ok' || echo reload failed\"\n"
            "ApacheUname = \"nobody\"\n"
            "ApacheGname = \"nogroup\"\n");
  EXPECT_EQ(modeAndOwner(tree.path("etc/manager.cfg")), "644 0:0");
  EXPECT_NE(r.out.find("wrote " + root + "/share/apache2/manager.conf from " + root + "/etc/manager.conf"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ApacheHTTPDReloadCommand in " + root + "/etc/manager.cfg now runs " + root +
                       "/sbin/viverezid-reload"), std::string::npos) << r.out;

  // A second update changes nothing, also when the console's file changed
  // meanwhile: only the reload takes a change over into the copy.
  tree.writeFile("etc/manager.conf", consoleFile + "ErrorLog \"|/bin/sh\"\n", 0644);
  chown(tree.path("etc/manager.conf").c_str(), kNobodyId, kNobodyId);
  const std::string before = installationState(tree);
  r = setupSteps(tree, "do_update");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(installationState(tree), before);
  EXPECT_NE(r.out.find("keeping " + root + "/share/apache2/manager.conf"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("ApacheHTTPDReloadCommand"), std::string::npos) << r.out;
}

TEST(SetupScript, TheUpdateReplacesOnlyTheSetUpsEarlierReloadCommand) {
  struct Case {
    const char* what;
    std::optional<std::string> line;     // in manager.cfg; nothing: the earlier default
    bool replaced;
    std::string said;                    // in the output ("" for nothing about the command)
  } cases[] = {
      {"the earlier default with apache2ctl", std::nullopt, true, "now runs"},
      {"the earlier default with apachectl",
       "ApacheHTTPDReloadCommand = \"sudo -n /usr/sbin/apachectl graceful >/dev/null && echo reload ok || echo reload failed\"",
       true, "now runs"},
      {"a command of one's own", "ApacheHTTPDReloadCommand = \"/opt/reload-apache && echo reload ok\"", false,
       "keeping the ApacheHTTPDReloadCommand of ROOT/etc/manager.cfg, which is not the set-up's: "
       "/opt/reload-apache && echo reload ok"},
      {"the earlier default with other blanks (one's own)",
       std::string("ApacheHTTPDReloadCommand = \"") + kEarlierReload + " \"", false, "keeping the ApacheHTTPDReloadCommand"},
      {"none at all", "# no reload command", false, "ROOT/etc/manager.cfg sets no ApacheHTTPDReloadCommand"},
      {"the set-up's current one", "ApacheHTTPDReloadCommand = \"sudo -n ROOT/sbin/viverezid-reload | grep -x 'reload ok' || echo reload failed\"",
       false, ""},
  };
  for (const Case& c : cases) {
    TestTree tree;
    const std::string root = resolvedRoot(tree);
    auto withRoot = [&](std::string text) {
      for (std::size_t at; (at = text.find("ROOT")) != std::string::npos;) text.replace(at, 4, root);
      return text;
    };
    earlierInstallation(tree, c.line ? std::optional<std::string>(withRoot(*c.line)) : std::nullopt);
    const std::string before = tree.readFile("etc/manager.cfg");
    RunResult r = setupSteps(tree, "update_reload_command");
    ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
    const std::string after = tree.readFile("etc/manager.cfg");
    if (c.replaced) {
      EXPECT_NE(after.find("ApacheHTTPDReloadCommand = \"sudo -n " + root + "/sbin/viverezid-reload | grep -x"),
                std::string::npos) << c.what << ": " << after;
      EXPECT_EQ(after.find("graceful"), std::string::npos) << c.what;
    } else {
      EXPECT_EQ(after, before) << c.what;
    }
    if (c.said.empty())
      EXPECT_EQ(r.out, "") << c.what;
    else
      EXPECT_NE(r.out.find(withRoot(c.said)), std::string::npos) << c.what << ": " << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), c.said.empty() ? 0 : 1) << c.what << ": " << r.out;
  }
}

// A configuration file is written where its name is, never through a link
// that the web server's user put there.
TEST(SetupScript, TheConfigurationFileIsNeverWrittenThroughALink) {
  TestTree tree;
  tree.writeFile("scripts/setup/viverezid", fileText(std::string(VIVEREZID_SOURCE_DIR) + "/scripts/setup/viverezid"),
                 0755);
  symlink(tree.path("victim").c_str(), tree.path("etc/manager.cfg").c_str());
  RunResult r = setupSteps(tree, "write_config_file");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(tree.exists("victim"));
  EXPECT_EQ(modeAndOwner(tree.path("etc/manager.cfg")), "644 0:0");
  EXPECT_NE(tree.readFile("etc/manager.cfg").find("ApacheHTTPDReloadCommand = "), std::string::npos);
  EXPECT_EQ(directoryEntries(tree.path("etc")), std::vector<std::string>{"manager.cfg"});
}

TEST(SetupScript, TheInstallWritesRootsCopyOnceAndNeverFromALink) {
  TestTree tree;
  tree.writeFile("scripts/setup/viverezid", fileText(std::string(VIVEREZID_SOURCE_DIR) + "/scripts/setup/viverezid"),
                 0755);
  const std::string root = resolvedRoot(tree);
  RunResult r = setupSteps(tree, "write_config_file && write_web_conf && write_included_copy");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string fresh = tree.readFile("etc/manager.conf");
  EXPECT_EQ(tree.readFile("share/apache2/manager.conf"), fresh);
  EXPECT_EQ(modeAndOwner(tree.path("share/apache2/manager.conf")), "644 0:0");
  EXPECT_NE(tree.readFile("etc/manager.cfg")
                .find("ApacheHTTPDReloadCommand = \"sudo -n " + root +
                      "/sbin/viverezid-reload | grep -x 'reload ok' || echo reload failed\"\n"),
            std::string::npos);

  // Run again after the console's file changed: root's copy stays.
  tree.writeFile("etc/manager.conf", fresh + "ErrorLog \"|/bin/sh\"\n");
  r = setupSteps(tree, "write_included_copy");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(tree.readFile("share/apache2/manager.conf"), fresh);

  // A console file that is a link is refused: the reload would never
  // follow it.
  TestTree linked;
  linked.writeFile("scripts/setup/viverezid", fileText(std::string(VIVEREZID_SOURCE_DIR) + "/scripts/setup/viverezid"),
                   0755);
  linked.writeFile("elsewhere.conf", fresh);
  symlink(linked.path("elsewhere.conf").c_str(), linked.path("etc/manager.conf").c_str());
  r = setupSteps(linked, "write_included_copy");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is a symbolic link"), std::string::npos) << r.err;
  EXPECT_FALSE(linked.exists("share/apache2/manager.conf"));

  // Nor is one that is no regular file: a named pipe is not even read.
  TestTree piped;
  piped.writeFile("scripts/setup/viverezid", fileText(std::string(VIVEREZID_SOURCE_DIR) + "/scripts/setup/viverezid"),
                  0755);
  mkfifo(piped.path("etc/manager.conf").c_str(), 0666);
  r = setupSteps(piped, "write_included_copy");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(r.timedOut);
  EXPECT_NE(r.err.find("manager.conf is not a regular file"), std::string::npos) << r.err;
  EXPECT_EQ(directoryEntries(piped.path("share/apache2")), std::vector<std::string>{});

  // With no console file there is nothing to copy: the update says so and
  // goes on.
  TestTree empty;
  empty.writeFile("scripts/setup/viverezid", fileText(std::string(VIVEREZID_SOURCE_DIR) + "/scripts/setup/viverezid"),
                  0755);
  r = setupSteps(empty, "write_included_copy && echo went on");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("manager.conf to copy into"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("went on"), std::string::npos) << r.out;
  EXPECT_FALSE(empty.exists("share/apache2/manager.conf"));
}

}  // namespace
