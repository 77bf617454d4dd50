// The web server includes root's copy of the console's web server file; the
// reload (viverezid-reload, run by the console through sudo) takes the
// console's file over into it only when nothing but the "Allow from" line
// of the address restrictions changed. The check itself, then the real
// program against a private tree with a stand-in for apache2ctl, then the
// options page of the real console with that program as its reload.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pages/IncludedCopyCheck.h"
#include "startup/NameResolver.h"
#include "tests/support/CgiRunner.h"
#include "tests/support/ConsoleBrowser.h"
#include "tests/support/TemplateDump.h"

namespace {

using testsupport::ConsoleBrowser;
using testsupport::RunResult;
using testsupport::TemplateDump;
using testsupport::TestTree;

class FakeResolver : public NameResolver {
 public:
  std::string hostOfAddress(const std::string&) override { return ""; }
  std::vector<std::string> addressesOfHost(const std::string& host) override {
    auto found = known.find(host);
    return found == known.end() ? std::vector<std::string>{} : found->second;
  }
  std::map<std::string, std::vector<std::string>> known;
};

// The web server file around a section body, as the set-up writes it.
std::string webFile(const std::string& section, const std::string& after = "") {
  return "Alias /viverezid/images \"/usr/VQ/share/htdocs/viverezid/images\"\n"
         "<Location /viverezid>\n"
         "    Order deny,allow\n"
         "    Deny from all\n"
         "    ### ADDRESS RESTRICTIONS START ###" +
         section + "### ADDRESS RESTRICTIONS STOP ###\n</Location>\n" + after;
}

const std::string kCopy = webFile("\n\tAllow from All\n    ");

TEST(IncludedCopyCheck, OnlyTheAllowFromLineMayChange) {
  FakeResolver resolver;
  resolver.known = {{"gw.example.test", {"192.0.2.1"}}};
  NameResolver::install(&resolver);
  const std::string differs = "the file differs from the included copy outside the address restriction section";
  const std::string moreLines = "the address restriction section holds more than the \"Allow from\" line";
  const std::string otherLine = "the address restriction section holds another line than \"Allow from\"";
  struct Case {
    const char* what;
    std::string written;
    std::string why;  // "" when the copy may take it
    std::string copy = kCopy;
  } cases[] = {
      {"the line the console writes", webFile("\n\tAllow from 10.0.0.1 gw.example.test\n"), ""},
      {"All", webFile("\n\tAllow from All\n"), ""},
      {"as the set-up wrote it", kCopy, ""},
      {"a directive after the section", webFile("\n\tAllow from All\n", "CustomLog \"|/bin/sh -c id\" common\n"),
       differs},
      {"a directive before the section", "ErrorLog \"|/bin/true\"\n" + webFile("\n\tAllow from All\n"), differs},
      {"a changed byte outside", webFile("\n\tAllow from All\n") + " ", differs},
      {"a second line in the section", webFile("\n\tAllow from All\n\tCustomLog \"|/bin/sh\" common\n"), moreLines},
      {"a second Allow line", webFile("\n\tAllow from 10.0.0.1\n\tAllow from 10.0.0.2\n"), moreLines},
      {"another directive alone", webFile("\n\tRequire all granted\n"), otherLine},
      {"the words in other letters", webFile("\n\tallow from All\n"), otherLine},
      {"no entry", webFile("\n\tAllow from\n"), otherLine},
      {"an empty section", webFile("\n"), "the address restriction section has no \"Allow from\" line"},
      {"a piped command as entry", webFile("\n\tAllow from \"|/bin/sh\"\n"), "'\"|/bin/sh\"' is not a valid host"},
      {"an address above 255", webFile("\n\tAllow from 300.1.1.1\n"), "'300.1.1.1' is not a valid host"},
      {"a name that does not resolve", webFile("\n\tAllow from nowhere.example.test\n"),
       "'nowhere.example.test' is not a valid host"},
      {"two entries joined by a comma", webFile("\n\tAllow from 10.0.0.1,10.0.0.2\n"),
       "'10.0.0.1,10.0.0.2' is not a valid host"},
      {"a carriage return after an entry", webFile("\n\tAllow from 10.0.0.1\r\n"), "'10.0.0.1\r' is not a valid host"},
      {"all in small letters", webFile("\n\tAllow from all\n"), "'all' is not a valid host"},
      {"a stop marker of its own inside, a directive behind it",
       webFile("\n\tAllow from All\n### ADDRESS RESTRICTIONS STOP ###\nCustomLog \"|/bin/sh\" common\n"), moreLines},
      {"no section", "Allow from All\n", "the address restriction section is missing"},
      // Root's copy holds them already: the console keeps an entry of the
      // line as it stands (one written by hand, a name that no longer
      // resolves), and the web server takes it now.
      {"entries that the copy's line holds already", webFile("\n\tAllow from 10.0.0.0/8 nowhere.example.test 10.0.0.1\n"),
       "", webFile("\n\tAllow from 10.0.0.0/8 nowhere.example.test\n")},
      {"such an entry that the copy's line does not hold", webFile("\n\tAllow from 10.0.0.0/8 10.1.0.0/16\n"),
       "'10.1.0.0/16' is not a valid host", webFile("\n\tAllow from 10.0.0.0/8\n")},
      {"an entry that stands in the copy outside its line", webFile("\n\tAllow from gw2.example.test\n", "# gw2.example.test\n"),
       "'gw2.example.test' is not a valid host", webFile("\n\tAllow from All\n", "# gw2.example.test\n")},
  };
  for (const Case& c : cases) EXPECT_EQ(WebServerConf::whyNotIncludable(c.written, c.copy), c.why) << c.what;
  EXPECT_EQ(WebServerConf::whyNotIncludable(kCopy, "no markers\n"), "the included copy has no address restriction section");
  NameResolver::install(nullptr);
}

// Runs the reload program (its test build) on tree, with tree's stand-in
// for apache2ctl.
RunResult runReload(const TestTree& tree, const std::vector<std::string>& args = {}) {
  std::vector<std::string> argv = {"/usr/bin/env", "VIVEREZID_TEST_ROOT=" + tree.root(),
                                   "VIVEREZID_TEST_APACHECTL=" + tree.path("bin/apachectl"), VIVEREZID_RELOAD_TEST_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::runProgram(argv);
}

// A private product root with the console's file (etc/manager.conf), root's
// copy (share/apache2/manager.conf) and a stand-in for apache2ctl that
// writes its arguments to apachectl.log and ends with the status in
// apachectl-status (0 when there is none).
class ReloadProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.writeFile("etc/manager.conf", kCopy, 0664);
    tree.writeFile("share/apache2/manager.conf", kCopy, 0644);
    tree.writeFile("bin/apachectl",
                   "#!/bin/sh\n"
                   "echo \"$*\" >> '" + tree.path("apachectl.log") + "'\n"
                   "echo 'apachectl talks on its output'\n"
                   "exit $(cat '" + tree.path("apachectl-status") + "' 2>/dev/null || echo 0)\n",
                   0755);
  }

  RunResult reload(const std::vector<std::string>& args = {}) { return runReload(tree, args); }
  std::string apachectlLog() { return tree.exists("apachectl.log") ? tree.readFile("apachectl.log") : ""; }
  std::string copy() { return tree.readFile("share/apache2/manager.conf"); }

  TestTree tree;
};

TEST_F(ReloadProgram, TakesAChangedAllowFromLineOverAndReloads) {
  const std::string written = webFile("\n\tAllow from 127.0.0.1 localhost\n");
  tree.writeFile("etc/manager.conf", written, 0664);
  RunResult r = reload();
  EXPECT_EQ(r.out, "reload ok\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(copy(), written);
  EXPECT_EQ(apachectlLog(), "graceful\n");
  // What apache2ctl printed went to standard error, not into the verdict.
  EXPECT_NE(r.err.find("apachectl talks on its output"), std::string::npos) << r.err;
  struct stat st {};
  ASSERT_EQ(stat(tree.path("share/apache2/manager.conf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(testsupport::directoryEntries(tree.path("share/apache2")), std::vector<std::string>{"manager.conf"});

  // The same file again: nothing to take over, the web server reloads.
  EXPECT_EQ(reload().out, "reload ok\n");
  EXPECT_EQ(apachectlLog(), "graceful\ngraceful\n");
}

TEST(ReloadProgramRefusal, RefusesWhatIsNotTheConsolesOwnChange) {
  struct Case {
    const char* what;
    std::function<void(TestTree&)> prepare;
    std::string reason;  // in standard error
  } cases[] = {
      {"one extra directive",
       [](TestTree& t) { t.writeFile("etc/manager.conf", webFile("\n\tAllow from All\n", "ErrorLog \"|/bin/sh\"\n")); },
       "differs from the included copy outside"},
      {"a link to a file that would pass",
       [](TestTree& t) {
         t.writeFile("elsewhere.conf", webFile("\n\tAllow from 10.0.0.1\n"));
         ::unlink(t.path("etc/manager.conf").c_str());
         ::symlink(t.path("elsewhere.conf").c_str(), t.path("etc/manager.conf").c_str());
       },
       "is not a regular file"},
      {"a named pipe, which nobody writes",
       [](TestTree& t) {
         ::unlink(t.path("etc/manager.conf").c_str());
         ::mkfifo(t.path("etc/manager.conf").c_str(), 0666);
       },
       "is not a regular file"},
      {"a file too large to be the console's",
       [](TestTree& t) {
         t.writeFile("etc/manager.conf", webFile("\n\tAllow from All\n", std::string(1 << 20, '#')));
       },
       "is larger than 1048576 bytes"},
      {"no file", [](TestTree& t) { ::unlink(t.path("etc/manager.conf").c_str()); }, "cannot read"},
      {"a copy that others may write",
       [](TestTree& t) {
         t.writeFile("etc/manager.conf", webFile("\n\tAllow from 10.0.0.1\n"));
         ::chmod(t.path("share/apache2/manager.conf").c_str(), 0664);
       },
       "may be written by others"},
      {"a copy in a folder that others may write",
       [](TestTree& t) {
         t.writeFile("etc/manager.conf", webFile("\n\tAllow from 10.0.0.1\n"));
         ::chmod(t.path("share/apache2").c_str(), 0777);
       },
       "may be written by others"},
      {"a configuration file that others may write, naming another file",
       [](TestTree& t) {
         t.writeFile("elsewhere.conf", webFile("\n\tAllow from 10.0.0.1\n"));
         t.writeFile("etc/manager.cfg", "VIVerezidConfPath = \"" + t.path("elsewhere.conf") + "\"\n", 0666);
       },
       "is not a regular file that only the user who reloads may write"},
      {"a named pipe as the configuration file, which nobody writes",
       [](TestTree& t) { ::mkfifo(t.path("etc/manager.cfg").c_str(), 0644); },
       "is not a regular file that only the user who reloads may write"},
      {"a link as the configuration file",
       [](TestTree& t) {
         t.writeFile("elsewhere.cfg", "SessionLogLevel = \"ERROR\"\n", 0644);
         ::symlink(t.path("elsewhere.cfg").c_str(), t.path("etc/manager.cfg").c_str());
       },
       "is not a regular file that only the user who reloads may write"},
      {"no copy",
       [](TestTree& t) {
         t.writeFile("etc/manager.conf", webFile("\n\tAllow from 10.0.0.1\n"));
         ::unlink(t.path("share/apache2/manager.conf").c_str());
       },
       "cannot read"},
  };
  for (const Case& c : cases) {
    TestTree tree;
    tree.writeFile("share/apache2/manager.conf", kCopy, 0644);
    tree.writeFile("etc/manager.conf", kCopy, 0664);
    tree.writeFile("bin/apachectl", "#!/bin/sh\necho ran >> '" + tree.path("apachectl.log") + "'\n", 0755);
    c.prepare(tree);
    RunResult r = runReload(tree);
    EXPECT_EQ(r.out, "reload failed\n") << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_FALSE(r.timedOut) << c.what;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.what << ": " << r.err;
    EXPECT_FALSE(tree.exists("apachectl.log")) << c.what;
    if (tree.exists("share/apache2/manager.conf")) {
      EXPECT_EQ(tree.readFile("share/apache2/manager.conf"), kCopy) << c.what;
    }
  }
}

TEST_F(ReloadProgram, PutsTheCopyBackWhenTheWebServerDoesNotReload) {
  tree.writeFile("etc/manager.conf", webFile("\n\tAllow from 10.0.0.1\n"), 0664);
  tree.writeFile("apachectl-status", "1\n");
  RunResult r = reload();
  EXPECT_EQ(r.out, "reload failed\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the web server's reload failed; the included copy is as it was"), std::string::npos) << r.err;
  EXPECT_EQ(apachectlLog(), "graceful\n");
  EXPECT_EQ(copy(), kCopy);
  EXPECT_EQ(testsupport::directoryEntries(tree.path("share/apache2")), std::vector<std::string>{"manager.conf"});
}

TEST_F(ReloadProgram, TakesNoArguments) {
  tree.writeFile("etc/manager.conf", webFile("\n\tAllow from 10.0.0.1\n"), 0664);
  for (const std::vector<std::string>& args : {std::vector<std::string>{""}, {"--anything"}}) {
    RunResult r = reload(args);
    EXPECT_EQ(r.out, "reload failed\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("takes no arguments"), std::string::npos) << r.err;
  }
  EXPECT_EQ(apachectlLog(), "");
  EXPECT_EQ(copy(), kCopy);
}

// The options page of the real console, whose reload command runs the
// real reload program (directly: sudo is the installation's part).
// A tree whose console file and root's copy both hold web, and whose
// console reloads through the real reload program, as the set-up makes it.
void prepareOptionsPage(TestTree& tree, const std::string& web) {
  testsupport::installTestTemplates(tree);
  tree.writeFile("etc/manager.conf", web, 0664);
  tree.writeFile("share/apache2/manager.conf", web, 0644);
  tree.writeFile("bin/apachectl", "#!/bin/sh\necho \"$*\" >> '" + tree.path("apachectl.log") + "'\n", 0755);
  tree.writeConfig("VIVerezidConfPath = \"" + tree.path("etc/manager.conf") + "\"\n" +
                   "ApacheHTTPDReloadCommand = \"VIVEREZID_TEST_ROOT=" + tree.root() +
                   " VIVEREZID_TEST_APACHECTL=" + tree.path("bin/apachectl") + " " + VIVEREZID_RELOAD_TEST_EXE +
                   " | grep -x 'reload ok' || echo reload failed\"\n");
}

TEST(IncludedCopyOptionsPage, TheConsolesChangeReachesTheCopyAndNothingElseDoes) {
  TestTree tree;
  prepareOptionsPage(tree, kCopy);
  ConsoleBrowser admin(tree);
  admin.login("viverezid", "viverezid");

  TemplateDump page = admin.post("action=confManagerOptions", "update=yes&ipacclist=10.0.0.1+127.0.0.1");
  EXPECT_EQ(page.var("OPERATIONMESSAGEPANEL"), "modify.restrictions.ok");
  EXPECT_EQ(page.var("SERVEROPERATIONMESSAGEPANEL"), "reload ok\n");
  const std::string changed = webFile("\n\tAllow from 10.0.0.1 127.0.0.1\n");
  EXPECT_EQ(tree.readFile("share/apache2/manager.conf"), changed);
  EXPECT_EQ(tree.readFile("apachectl.log"), "graceful\n");

  // Someone else adds a directive to the console's file: the console's
  // next change is saved in its own file, but never reaches the copy.
  tree.writeFile("etc/manager.conf", tree.readFile("etc/manager.conf") + "ErrorLog \"|/bin/sh -c id\"\n", 0664);
  page = admin.post("action=confManagerOptions", "update=yes&ipacclist=All");
  EXPECT_EQ(page.var("OPERATIONMESSAGEPANEL"), "modify.restrictions.ok.reload");
  EXPECT_EQ(page.var("SERVEROPERATIONMESSAGEPANEL"), "reload failed\n");
  EXPECT_EQ(tree.readFile("share/apache2/manager.conf"), changed);
  EXPECT_EQ(tree.readFile("apachectl.log"), "graceful\n");
}

// An entry that the line holds already is kept by the console as it
// stands, also one that the host check would refuse (written by hand, or
// a name that no longer resolves): root's copy holds it already, and a
// change of the list reaches the web server.
TEST(IncludedCopyOptionsPage, AnEntryTheCopyHoldsAlreadyDoesNotStopTheReload) {
  TestTree tree;
  prepareOptionsPage(tree, webFile("\n\tAllow from 10.0.0.0/8\n"));
  ConsoleBrowser admin(tree);
  admin.login("viverezid", "viverezid");

  TemplateDump page = admin.post("action=confManagerOptions", "update=yes&ipacclist=10.0.0.0/8+127.0.0.1");
  EXPECT_EQ(page.var("OPERATIONMESSAGEPANEL"), "modify.restrictions.ok");
  EXPECT_EQ(page.var("SERVEROPERATIONMESSAGEPANEL"), "reload ok\n");
  EXPECT_EQ(tree.readFile("share/apache2/manager.conf"), webFile("\n\tAllow from 10.0.0.0/8 127.0.0.1\n"));
  EXPECT_EQ(tree.readFile("apachectl.log"), "graceful\n");
}

}  // namespace
