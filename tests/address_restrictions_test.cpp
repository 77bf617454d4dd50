// The manager options page: the host list check (with a resolver of our
// own), the section of the web server's configuration file, and the
// rewrite through the real executable with a reload stub.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pages/AddressRestrictions.h"
#include "pages/WebServerConfFile.h"
#include "startup/NameResolver.h"
#include "tests/support/CgiRunner.h"
#include "tests/support/ConsoleBrowser.h"
#include "tests/support/TemplateDump.h"
#include "web/OperationMessages.h"

namespace {

using testsupport::ConsoleBrowser;
using testsupport::TemplateDump;
using testsupport::TestTree;
using Vars = std::map<std::string, std::optional<std::string>>;

// Answers for the names it knows and records every name it was asked.
class FakeResolver : public NameResolver {
 public:
  // The check under test never maps an address back to a name, so this answers an empty string for
  // every address and records nothing.
  std::string hostOfAddress(const std::string&) override { return ""; }
  // Records the name before the lookup, so a name asked twice appears twice in asked; an unknown
  // name gives an empty list, which the check takes as an entry that does not resolve.
  std::vector<std::string> addressesOfHost(const std::string& host) override {
    asked.push_back(host);
    auto found = known.find(host);
    return found == known.end() ? std::vector<std::string>{} : found->second;
  }
  // known maps each host name to the addresses it resolves to; asked is cleared before each case,
  // so it holds only that case's lookups in the order they were made.
  std::map<std::string, std::vector<std::string>> known;
  std::vector<std::string> asked;
};

// The resolver is installed process-wide by pointer, and only EXPECT macros run inside the loop,
// so every case runs and the uninstall at the end is always reached.
TEST(AddressRestrictions, CheckIsValidHostKeepsGoodEntriesAndTellsTheOthers) {
  FakeResolver resolver;
  resolver.known = {{"gw.example.test", {"192.0.2.1", "192.0.2.2"}}, {"a.example", {"198.51.100.7"}}};
  NameResolver::install(&resolver);
  struct Case {
    std::string list;
    std::string kept;
    std::vector<std::string> faults;  // entries, once per fault
    std::vector<std::string> asked;   // names given to the resolver
  } cases[] = {
      {"10.0.0.1 10.0.0.2", "10.0.0.1 10.0.0.2", {}, {}},
      {"a.example;gw.example.test,\n10.0.0.1\t\r", "a.example gw.example.test 10.0.0.1", {}, {"a.example", "gw.example.test"}},
      {"300.1.1.1 10.0.0.9", "10.0.0.9", {"300.1.1.1"}, {}},
      {"300.300.1.1", "", {"300.300.1.1", "300.300.1.1"}, {}},
      // A short form that reads as an address stays as typed.
      {"10.1.2", "10.1.2", {}, {}},
      {"1.2.3.4.5 01234.1.1.1", "", {"1.2.3.4.5", "01234.1.1.1"}, {}},
      // Names that do not resolve are their own text, which is no address.
      {"abc nohost.example.test all", "", {"abc", "nohost.example.test", "all"}, {"abc", "nohost.example.test", "all"}},
      // Entries no web server should read are never looked up.
      {"-evil bad_name a/b x$y 10.0.0.1", "10.0.0.1", {"-evil", "bad_name", "a/b", "x$y"}, {}},
      {"", "", {}, {}},
      {" ; , ", "", {}, {}},
  };
  for (const Case& c : cases) {
    resolver.asked.clear();
    auto [kept, message] = Actions::checkIsValidHost(c.list);
    std::string expected;
    for (const std::string& entry : c.faults) expected += (expected.empty() ? "" : "<br>") + entry + " is not a valid host";
    EXPECT_EQ(kept, c.kept) << c.list;
    EXPECT_EQ(message, expected) << c.list;
    // Proves which entries reached the resolver: those with a leading '-', or with '_', '/' or
    // '$', are refused before any lookup, while plain words such as abc and all are looked up and
    // refused only because they do not resolve.
    EXPECT_EQ(resolver.asked, c.asked) << c.list;
  }
  // Clears the installed pointer so no later code in the process reaches this local resolver after
  // it is destroyed.
  NameResolver::install(nullptr);
}

// A marker is "###", white space of any kind and length, the upper-case words, white space, then
// "###"; the section runs from the end of the first start marker to the start of the last stop
// marker, so "START ###1### STOP ###2### STOP ###" gives "1### ADDRESS RESTRICTIONS STOP ###2".
TEST(AddressRestrictions, SectionLiesBetweenTheFirstStartAndTheLastStop) {
  struct Case {
    const char* what;
    std::string text;
    // nullopt means findSection must report no section: a stop only before the start, no stop, a
    // missing space after "###", lower-case words, or one "###" shared by both markers.
    std::optional<std::string> section;
  } cases[] = {
      {"plain", "a\n### ADDRESS RESTRICTIONS START ###\nX\n### ADDRESS RESTRICTIONS STOP ###\nb", "\nX\n"},
      {"tabs and line breaks in the markers", "###\tADDRESS RESTRICTIONS START\n ###Y###  ADDRESS RESTRICTIONS STOP\t###",
       "Y"},
      {"the last stop", "### ADDRESS RESTRICTIONS START ###1### ADDRESS RESTRICTIONS STOP ###2### ADDRESS RESTRICTIONS STOP ###",
       "1### ADDRESS RESTRICTIONS STOP ###2"},
      {"the first start", "### ADDRESS RESTRICTIONS START ###1### ADDRESS RESTRICTIONS START ###2### ADDRESS RESTRICTIONS STOP ###",
       "1### ADDRESS RESTRICTIONS START ###2"},
      {"stop before start", "### ADDRESS RESTRICTIONS STOP ###\n### ADDRESS RESTRICTIONS START ###\n", std::nullopt},
      {"no stop", "### ADDRESS RESTRICTIONS START ###\n", std::nullopt},
      {"no white space", "###ADDRESS RESTRICTIONS START ###x### ADDRESS RESTRICTIONS STOP ###", std::nullopt},
      {"small letters", "### address restrictions start ###x### ADDRESS RESTRICTIONS STOP ###", std::nullopt},
      {"markers sharing their hashes", "### ADDRESS RESTRICTIONS START ### ADDRESS RESTRICTIONS STOP ###", std::nullopt},
  };
  // ASSERT ends the test at the first case whose presence disagrees; when both have a section,
  // cutting the text at begin and end must give the expected body, so end is one past its last
  // character.
  for (const Case& c : cases) {
    auto section = AddressRestrictions::findSection(c.text);
    ASSERT_EQ(section.has_value(), c.section.has_value()) << c.what;
    if (section) {
      EXPECT_EQ(c.text.substr(section->begin, section->end - section->begin), *c.section) << c.what;
    }
  }
}

// A lock that another writer keeps on the file makes the rewrite give up
// instead of holding the page; the file stays as it was.
TEST(WebServerConfFile, RewriteGivesUpOnALockHeldByAnotherWriter) {
  // The rewrite must take an exclusive flock on the file and, if another holder keeps it past the
  // given wait, throw Failure without calling the edit.
  TestTree tree;
  tree.writeFile("etc/manager.conf", "before\n");
  const std::string path = tree.path("etc/manager.conf");
  // flock does not depend on the open mode, so a read-only descriptor can still hold the exclusive
  // lock.
  const int holder = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // The lock stays held through the whole first rewrite, which is given 50 ms to get it.
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  bool edited = false;
  // The edit receives the file's current text and returns the new text; edited stays false unless
  // the rewrite reached the read.
  auto edit = [&edited](const std::string&) -> std::optional<std::string> {
    edited = true;
    return "after\n";
  };
  try {
    // Must throw; getting past this call means the file was written while another writer held the
    // lock.
    WebServerConf::rewrite(path, edit, std::chrono::milliseconds(50));
    ADD_FAILURE() << "the rewrite went on without the lock";
  } catch (const WebServerConf::Failure& failure) {
    // The message is "Can't update '<path>': " plus strerror of EWOULDBLOCK and a line break, so
    // the failure is the lock not being granted, not an open or read error.
    EXPECT_EQ(std::string(failure.what()),
              "Can't update '" + path + "': " + std::strerror(EWOULDBLOCK) + "\n");
  }
  EXPECT_FALSE(edited);
  EXPECT_EQ(tree.readFile("etc/manager.conf"), "before\n");

  ::close(holder);
  // Closing the holder's descriptor drops its lock, so the same call with the same 50 ms limit now
  // succeeds, returns true and writes the edit's text.
  EXPECT_TRUE(WebServerConf::rewrite(path, edit, std::chrono::milliseconds(50)));
  EXPECT_EQ(tree.readFile("etc/manager.conf"), "after\n");
}

// The web server's file as the set-up writes it, around a section body.
std::string confFile(const std::string& section) {
  // The markers wrap the section text with no line breaks of their own, so confFile("\n\tAllow
  // from X\n") puts the Allow line alone between them and the section is exactly the argument.
  return "<Directory \"/usr/VQ/share/htdocs/viverezid\">\n"
         "    Order deny,allow\n"
         "    Deny from all\n"
         "### ADDRESS RESTRICTIONS START ###" +
         section +
         "### ADDRESS RESTRICTIONS STOP ###\n"
         "</Directory>\n";
}

// Each test gets a fresh TestTree holding templates, a reload stub, and a configuration that
// points the console at the tree's files.
class OptionsPage : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::installTestTemplates(tree);
    // The reload stub records that it ran, what it found on standard input
    // and in its environment, and prints the text of reload-output.
    tree.writeFile("bin/reload-stub",
                   "#!/bin/sh\n"
                   "echo \"ran $*\" >> '" + tree.path("reload.log") + "'\n"
                   "cat > '" + tree.path("reload.stdin") + "'\n"
                   "env > '" + tree.path("reload.env") + "'\n"
                   "cat '" + tree.path("reload-output") + "' 2>/dev/null\n",
                   0755);
    // The reload command is the stub with the argument graceful, so every reload appends "ran
    // graceful" to reload.log and prints reload-output, which is empty when that file is absent.
    tree.writeConfig("VIVerezidConfPath = \"" + tree.path("etc/manager.conf") + "\"\n" +
                     "ApacheHTTPDReloadCommand = \"" + tree.path("bin/reload-stub") + " graceful\"\n");
  }

  // An empty string means no reload since reload.log was last removed or the tree was made.
  std::string reloadLog() { return tree.exists("reload.log") ? tree.readFile("reload.log") : ""; }

  TestTree tree;
};

TEST_F(OptionsPage, RewriteTable) {
  const std::string before = confFile("\n\tAllow from 127.0.0.1\n");
  // Messages reach the page through parseForOperationMessage, so expected messages pass through
  // the same function before comparison.
  auto escaped = [](const std::string& text) { return Actions::parseForOperationMessage(text); };
  // fileAfter nullopt means the file must stay byte for byte and no reload may run; page lists
  // only the variables checked, and a nullopt value requires the variable to be absent.
  struct Case {
    const char* what;
    std::string ipacclist;           // form-encoded
    std::string fileBefore;
    std::optional<std::string> fileAfter;  // nothing: unchanged
    std::string reloadOutput;
    // In this table the panel follows the stub's output: "Reload ok\n" and "ok" give
    // modify.restrictions.ok, "graceful reload failed" gives ok.reload, and "" or "OK" give
    // ok.unknown; ROWS is two more than the Allow line's entries, All counting as one, so three
    // addresses give 5.
    Vars page;
  } cases[] = {
      {"three addresses, three separators", "10.0.0.1%3B+10.0.0.2%2C10.0.0.3", before,
       confFile("\n\tAllow from 10.0.0.1 10.0.0.2 10.0.0.3\n"), "Reload ok\n",
       {{"OPERATIONMESSAGEPANEL", "modify.restrictions.ok"},
        {"SERVEROPERATIONMESSAGEPANEL", "Reload ok\n"},
        {"OPERATIONMESSAGE", ""},
        {"ALLOW_FROM_VIEW", "10.0.0.1; 10.0.0.2; 10.0.0.3;"},
        {"ALLOW_FROM", "10.0.0.1; 10.0.0.2; 10.0.0.3;\n"},
        {"ROWS", "5"}}},
      {"All", "All", before, confFile("\n\tAllow from All\n"), "graceful reload failed",
       {{"OPERATIONMESSAGEPANEL", "modify.restrictions.ok.reload"},
        {"SERVEROPERATIONMESSAGEPANEL", "graceful reload failed"},
        {"ALLOW_FROM_VIEW", ""},
        {"ROWS", "3"}}},
      {"an empty list is All", "", before, confFile("\n\tAllow from All\n"), "",
       {{"OPERATIONMESSAGEPANEL", "modify.restrictions.ok.unknown"}, {"SERVEROPERATIONMESSAGEPANEL", ""}}},
      {"only separators is All", "+%3B+%2C%0A", before, confFile("\n\tAllow from All\n"), "OK",
       {{"OPERATIONMESSAGEPANEL", "modify.restrictions.ok.unknown"}}},
      {"bad entries are told and left out", "300.300.1.1+10.0.0.9%0A-evil", before,
       confFile("\n\tAllow from 10.0.0.9\n"), "ok",
       {{"OPERATIONMESSAGEPANEL", "modify.restrictions.ok"},
        {"OPERATIONMESSAGE", escaped("300.300.1.1 is not a valid host<br>300.300.1.1 is not a valid host<br>"
                                     "-evil is not a valid host")},
        {"ALLOW_FROM_VIEW", "10.0.0.9;"}}},
      {"every entry bad: nothing written, no reload", "300.1.1.1+-evil", before, std::nullopt, "ok",
       {{"OPERATIONMESSAGEPANEL",
         escaped("modify.restrictions.none-- separator --No valid host was given: nothing was changed.")},
        {"OPERATIONMESSAGE", escaped("300.1.1.1 is not a valid host<br>-evil is not a valid host")},
        {"SERVEROPERATIONMESSAGEPANEL", std::nullopt},
        {"ALLOW_FROM_VIEW", "127.0.0.1;"}}},
      {"a short form stays as typed", "10.1.2", before, confFile("\n\tAllow from 10.1.2\n"), "ok",
       {{"ALLOW_FROM_VIEW", "10.1.2;"}, {"OPERATIONMESSAGE", ""}}},
      {"other lines of the section go", "10.0.0.1",
       confFile("\n\tOrder allow,deny\n\tAllow from 1.1.1.1 2.2.2.2\n\tAllow from example.test\n"),
       confFile("\n\tAllow from 10.0.0.1\n"), "ok", {{"ROWS", "3"}}},
      {"markers with tabs and line breaks stay as they were", "10.0.0.1",
       "x\n###\tADDRESS RESTRICTIONS START\n###old###  ADDRESS RESTRICTIONS STOP ###\n",
       "x\n###\tADDRESS RESTRICTIONS START\n###\n\tAllow from 10.0.0.1\n###  ADDRESS RESTRICTIONS STOP ###\n", "ok",
       {{"OPERATIONMESSAGEPANEL", "modify.restrictions.ok"}}},
      {"a stop marker before the start marker", "10.0.0.1",
       "### ADDRESS RESTRICTIONS STOP ###\n\tAllow from 1.1.1.1\n### ADDRESS RESTRICTIONS START ###\n", std::nullopt,
       "ok",
       {{"OPERATIONMESSAGEPANEL", "modify.restrictions.none-- separator --Address restriction section is missing."},
        {"ALLOW_FROM_VIEW", ""},
        {"ROWS", "2"}}},
      {"no section", "10.0.0.1", "Allow from 1.1.1.1\n", std::nullopt, "ok",
       {{"OPERATIONMESSAGEPANEL", "modify.restrictions.none-- separator --Address restriction section is missing."}}},
  };
  // One login serves all cases; the file, the stub's output and the reload log are reset for each.
  ConsoleBrowser admin(tree);
  admin.login("viverezid", "viverezid");
  for (const Case& c : cases) {
    // Written with mode 0640 so the mode check below shows that every rewrite keeps the file's
    // mode.
    tree.writeFile("etc/manager.conf", c.fileBefore, 0640);
    tree.writeFile("reload-output", c.reloadOutput);
    ::unlink(tree.path("reload.log").c_str());
    TemplateDump page = admin.post("action=confManagerOptions", "update=yes&ipacclist=" + c.ipacclist);
    EXPECT_EQ(tree.readFile("etc/manager.conf"), c.fileAfter.value_or(c.fileBefore)) << c.what;
    // A reload runs exactly when the file was written; a refused list or a missing section runs
    // none.
    EXPECT_EQ(reloadLog(), c.fileAfter ? "ran graceful\n" : "") << c.what;
    // The options form is shown whatever the outcome of the post.
    EXPECT_EQ(page.var("SHOWCONFIGURATIONVIVEREZIDOPTIONSFORM"), "1") << c.what;
    for (const auto& [name, value] : c.page) EXPECT_EQ(page.var(name), value) << c.what << ": " << name;
    struct stat st {};
    // stat follows the path to the rewritten file, whose permission bits must still be 0640.
    ASSERT_EQ(stat(tree.path("etc/manager.conf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << c.what;
  }
  // No temporary file stays beside the file.
  EXPECT_EQ(testsupport::runProgram({"/bin/sh", "-c", "ls -A '" + tree.path("etc") + "'"}).out,
            "manager.cfg\nmanager.conf\n");
  // The reload command got nothing of the request: no input, no request
  // variables in its environment.
  EXPECT_EQ(tree.readFile("reload.stdin"), "");
  // The stub's environment dump must hold no request variables, while PATH shows the dump was made
  // from a real, non-empty environment.
  const std::string env = tree.readFile("reload.env");
  for (const char* name : {"QUERY_STRING=", "HTTP_COOKIE=", "CONTENT_LENGTH=", "REMOTE_ADDR="})
    EXPECT_EQ(env.find(name), std::string::npos) << name;
  EXPECT_NE(env.find("PATH="), std::string::npos);
}

// The section's Allow line mixes addresses and a host name so the page can be checked to show
// names unchanged.
TEST_F(OptionsPage, ShowsTheListAndTheRightsToEveryManager) {
  tree.writeFile("etc/manager.conf", confFile("\n\tAllow from 10.0.0.1 gw.example.test 10.0.0.2\n"));
  ConsoleBrowser admin(tree);
  admin.login("viverezid", "viverezid");
  // The administrator creates manager ann, giving the password twice as the form asks.
  admin.post("action=confManagerUsers",
             "op=Add&vqman_new_usr_name=ann&vqman_new_usr_pass1=secret1&vqman_new_usr_pass2=secret1");
  // A separate browser keeps ann's session apart from the administrator's.
  ConsoleBrowser ann(tree);
  ann.login("ann", "secret1");

  // A manager who is no administrator sees the page but changes nothing.
  const std::string before = tree.readFile("etc/manager.conf");
  // Ann's post changes neither the file nor the reload log and sets no panel, yet the current list
  // is still shown, ROWS counting three entries plus two.
  TemplateDump page = ann.post("action=confManagerOptions", "update=yes&ipacclist=10.9.9.9");
  EXPECT_EQ(tree.readFile("etc/manager.conf"), before);
  EXPECT_EQ(reloadLog(), "");
  EXPECT_EQ(page.var("OPERATIONMESSAGEPANEL"), std::nullopt);
  EXPECT_EQ(page.var("ALLOW_FROM_VIEW"), "10.0.0.1; gw.example.test; 10.0.0.2;");  // host names too
  EXPECT_EQ(page.var("ROWS"), "5");
  // Ann's rights form has no effect either: neither the done flag nor the box is set.
  page = ann.post("action=confManagerOptions", "update=letManager&allowManagerCreateUser=1");
  EXPECT_EQ(page.var("doneActionsForLetManagers"), std::nullopt);
  EXPECT_EQ(page.var("CHECK_ALLOW_CREATE_USER"), std::nullopt);

  // The administrator's rights: both boxes are written together.
  struct Case {
    std::string body;
    // Expected value of each CHECK_ variable: "checked" or absent; one post sets both rights, so
    // naming only one box clears the other, "on" and "1" check a box and "0" or no field clears
    // it.
    std::optional<std::string> modify, create;
  } cases[] = {
      {"allowManagerCreateUser=on", std::nullopt, "checked"},
      {"allowManagerModifyServerConfigurations=1&allowManagerCreateUser=1", "checked", "checked"},
      {"allowManagerModifyServerConfigurations=1&allowManagerCreateUser=0", "checked", std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  // Every post replaces both rights; ann's own page then shows the stored create right, so the
  // choice outlives the administrator's page.
  for (const Case& c : cases) {
    page = admin.post("action=confManagerOptions", "update=letManager&" + c.body);
    EXPECT_EQ(page.var("OPERATIONMESSAGEPANEL"), "modify.restrictions.ok") << c.body;
    EXPECT_EQ(page.var("doneActionsForLetManagers"), "1") << c.body;
    EXPECT_EQ(page.var("CHECK_ALLOW_MODIFY_CONFIG"), c.modify) << c.body;
    EXPECT_EQ(page.var("CHECK_ALLOW_CREATE_USER"), c.create) << c.body;
    EXPECT_EQ(ann.get("action=confManagerOptions").var("CHECK_ALLOW_CREATE_USER"), c.create) << c.body;
  }
  // Rights changes never run the reload command.
  EXPECT_EQ(reloadLog(), "");

  // A web server file that cannot be read, or lacks its section, is the
  // page's message whichever form was sent, and nothing is changed.
  const std::string missing = Actions::parseForOperationMessage(
      "modify.restrictions.none-- separator --Can't read '" + tree.path("etc/manager.conf") +
      "': No such file or directory");
  const std::string noSection =
      Actions::parseForOperationMessage("modify.restrictions.none-- separator --Address restriction section is missing.");
  struct Broken {
    const char* what;
    // nullopt means the file is removed and not written back for that case.
    std::optional<std::string> file;  // nothing: no file
    std::string body;
    std::string message;
  } broken[] = {
      {"missing file, rights", std::nullopt, "update=letManager&allowManagerCreateUser=1", missing},
      {"missing file, addresses", std::nullopt, "update=yes&ipacclist=10.0.0.1", missing},
      {"no section, rights", "Allow from 1.1.1.1\n", "update=letManager&allowManagerCreateUser=1", noSection},
  };
  for (const Broken& b : broken) {
    ::unlink(tree.path("etc/manager.conf").c_str());
    if (b.file) tree.writeFile("etc/manager.conf", *b.file);
    page = admin.post("action=confManagerOptions", b.body);
    EXPECT_EQ(page.var("OPERATIONMESSAGEPANEL"), b.message) << b.what;
    EXPECT_EQ(page.var("doneActionsForLetManagers"), std::nullopt) << b.what;
    EXPECT_EQ(page.var("CHECK_ALLOW_CREATE_USER"), std::nullopt) << b.what;
    // With nothing read the page shows an empty list: ALLOW_FROM is only a line break and ROWS is
    // the two extra rows.
    EXPECT_EQ(page.var("ROWS"), "2") << b.what;
    EXPECT_EQ(page.var("ALLOW_FROM"), "\n") << b.what;
    // A failed post must not create the file when it was absent.
    EXPECT_EQ(tree.exists("etc/manager.conf"), b.file.has_value()) << b.what;
  }
  // Ann's create right is still off, as set by the last rights case, since the broken posts
  // changed nothing.
  EXPECT_EQ(ann.get("action=confManagerOptions").var("CHECK_ALLOW_CREATE_USER"), std::nullopt);
  EXPECT_EQ(reloadLog(), "");
}

TEST_F(OptionsPage, FileTheConsoleMayNotWriteStaysAsItWas) {
  // Running the console as nobody needs root to switch users, so the test is skipped otherwise.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  const std::string before = confFile("\n\tAllow from 127.0.0.1\n");
  tree.writeFile("etc/manager.conf", before, 0644);  // root's, readable by all
  ASSERT_EQ(testsupport::cgiGet(tree, "").status, 0);  // the databases
  // nobody now owns the databases and the etc folder, so the folder is writable while the
  // root-owned 0644 file is not; the rewrite must still refuse with Permission denied rather than
  // replace the file through the writable folder.
  tree.giveDatabasesToNobody();
  tree.giveToNobody("etc");
  ConsoleBrowser admin(tree, /*asNobody=*/true);
  EXPECT_EQ(admin.login("viverezid", "viverezid").var("userIsLogged"), "1");
  TemplateDump page = admin.post("action=confManagerOptions", "update=yes&ipacclist=10.0.0.1");
  EXPECT_EQ(page.var("OPERATIONMESSAGEPANEL"),
            Actions::parseForOperationMessage("modify.restrictions.none-- separator --Can't update '" +
                                              tree.path("etc/manager.conf") + "': Permission denied"));
  // The page still shows the list read from the unchanged file.
  EXPECT_EQ(page.var("ALLOW_FROM_VIEW"), "127.0.0.1;");
  EXPECT_EQ(tree.readFile("etc/manager.conf"), before);
  EXPECT_EQ(reloadLog(), "");

  // A file the console owns keeps its owner and mode when rewritten.
  tree.giveToNobody("etc/manager.conf");
  ::chmod(tree.path("etc/manager.conf").c_str(), 0604);
  // With nobody owning the file at mode 0604 the rewrite succeeds; reload-output was never written
  // here, so the stub prints nothing and the panel is ok.unknown.
  page = admin.post("action=confManagerOptions", "update=yes&ipacclist=10.0.0.1");
  EXPECT_EQ(page.var("OPERATIONMESSAGEPANEL"), "modify.restrictions.ok.unknown");
  EXPECT_EQ(tree.readFile("etc/manager.conf"), confFile("\n\tAllow from 10.0.0.1\n"));
  struct stat st {};
  ASSERT_EQ(stat(tree.path("etc/manager.conf").c_str(), &st), 0);
  // The rewritten file keeps nobody as owner and 0604 as mode.
  EXPECT_EQ(st.st_uid, testsupport::kNobodyId);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
}

// The page shows every entry of the "Allow from" lines, host names too,
// and says so when all addresses may come; saving the box as shown writes
// the same entries back, unchecked; only entries typed anew are checked.
TEST_F(OptionsPage, EveryEntryIsShownAndKeptWhenSaved) {
  // The entries already on the line; gw.unresolvable.test never resolves, yet it must survive a
  // save because entries from the line are not checked.
  const std::string kept = "10.0.0.1 gw.unresolvable.test";
  struct Case {
    const char* what;
    std::string section;
    Vars shown;
    // added is appended to the box's text before posting, and only these new entries are checked;
    // rejected is the expected message, empty when none are refused.
    std::string added;  // typed after the box's text
    std::string lineAfter;
    std::string rejected;
  } cases[] = {
      {"addresses and a host name", "\n\tAllow from 10.0.0.1 gw.unresolvable.test 10.0.0.2\n",
       {{"ALLOW_FROM_VIEW", "10.0.0.1; gw.unresolvable.test; 10.0.0.2;"},
        {"ALLOW_FROM", "10.0.0.1; gw.unresolvable.test; 10.0.0.2;\n"}, {"ALLOW_FROM_ALL", std::nullopt}, {"ROWS", "5"}},
       "", "Allow from 10.0.0.1 gw.unresolvable.test 10.0.0.2", ""},
      {"all addresses", "\n\tAllow from All\n",
       {{"ALLOW_FROM_VIEW", ""}, {"ALLOW_FROM", "\n"}, {"ALLOW_FROM_ALL", "1"}, {"ROWS", "3"}}, "", "Allow from All",
       ""},
      {"new entries are checked, the line's are not", "\n\tAllow from " + kept + "\n", {}, " 300.1.1.1 new.unresolvable.test",
       "Allow from " + kept, "300.1.1.1 is not a valid host<br>new.unresolvable.test is not a valid host"},
      {"every Allow from line, in any case", "\n\tOrder allow,deny\n\tallow from 10.0.0.1\n  Allow   FROM 10.0.0.2\n",
       {{"ALLOW_FROM_VIEW", "10.0.0.1; 10.0.0.2;"}, {"ROWS", "4"}}, "", "Allow from 10.0.0.1 10.0.0.2", ""},
  };
  ConsoleBrowser admin(tree);
  admin.login("viverezid", "viverezid");
  tree.writeFile("reload-output", "reload ok");
  // Each case shows the page, then posts the box's ALLOW_FROM text plus added, form-encoded by
  // formValue, and checks the single canonical Allow line written back.
  for (const Case& c : cases) {
    // In the last case lower-case and extra-spaced Allow lines are merged into one "Allow from"
    // line and the Order line is dropped.
    tree.writeFile("etc/manager.conf", confFile(c.section));
    TemplateDump page = admin.get("action=confManagerOptions");
    for (const auto& [name, value] : c.shown) EXPECT_EQ(page.var(name), value) << c.what << ": " << name;
    page = admin.post("action=confManagerOptions",
                      "update=yes&ipacclist=" + testsupport::formValue(page.var("ALLOW_FROM").value_or("") + c.added));
    EXPECT_EQ(page.var("OPERATIONMESSAGEPANEL"), "modify.restrictions.ok") << c.what;
    EXPECT_EQ(page.var("OPERATIONMESSAGE"), Actions::parseForOperationMessage(c.rejected)) << c.what;
    EXPECT_EQ(tree.readFile("etc/manager.conf"), confFile("\n\t" + c.lineAfter + "\n")) << c.what;
  }
}

// A web server file reached through a symbolic link: its target is
// rewritten in its own folder and the link stays; a target folder the
// console may not write to is reported and nothing changes.
TEST_F(OptionsPage, LinkedFileIsRewrittenWhereItLies) {
  // The real file lies in the apache folder with mode 0640; etc/manager.conf is only a symbolic
  // link to it.
  tree.writeFile("apache/viverezid.conf", confFile("\n\tAllow from 127.0.0.1\n"), 0640);
  ASSERT_EQ(::symlink(tree.path("apache/viverezid.conf").c_str(), tree.path("etc/manager.conf").c_str()), 0);
  ConsoleBrowser admin(tree);
  admin.login("viverezid", "viverezid");
  // No reload-output was written, so the panel is ok.unknown.
  TemplateDump page = admin.post("action=confManagerOptions", "update=yes&ipacclist=10.0.0.9");
  EXPECT_EQ(page.var("OPERATIONMESSAGEPANEL"), "modify.restrictions.ok.unknown");
  struct stat st {};
  // lstat inspects the link itself, which must still be a link and not a regular file left in its
  // place.
  ASSERT_EQ(lstat(tree.path("etc/manager.conf").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(tree.readFile("apache/viverezid.conf"), confFile("\n\tAllow from 10.0.0.9\n"));
  ASSERT_EQ(stat(tree.path("apache/viverezid.conf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Only the target remains in its folder and etc holds just its two entries, so no temporary file
  // was left in either.
  EXPECT_EQ(testsupport::directoryEntries(tree.path("apache")), std::vector<std::string>{"viverezid.conf"});
  EXPECT_EQ(testsupport::directoryEntries(tree.path("etc")), (std::vector<std::string>{"manager.cfg", "manager.conf"}));

  // The link checks above run for every user; only the permission part needs root.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  // The console's user may write the file but not its folder.
  tree.giveDatabasesToNobody();
  // nobody owns etc and the target file, while the apache folder keeps its owner with mode 0755,
  // so nobody may write the file but not create files beside it.
  for (const char* p : {"etc", "apache/viverezid.conf"}) tree.giveToNobody(p);
  ::chmod(tree.path("apache").c_str(), 0755);
  const std::string before = tree.readFile("apache/viverezid.conf");
  ConsoleBrowser nobody(tree, /*asNobody=*/true);
  nobody.login("viverezid", "viverezid");
  page = nobody.post("action=confManagerOptions", "update=yes&ipacclist=10.0.0.1");
  // The failure names the configured link path, not the target's, and leaves the target unchanged.
  EXPECT_EQ(page.var("OPERATIONMESSAGEPANEL"),
            Actions::parseForOperationMessage("modify.restrictions.none-- separator --Can't update '" +
                                              tree.path("etc/manager.conf") + "': Permission denied"));
  EXPECT_EQ(tree.readFile("apache/viverezid.conf"), before);
  // The log was never cleared, so it holds only the first, successful rewrite's reload.
  EXPECT_EQ(reloadLog(), "ran graceful\n");  // the first rewrite's only
}

TEST_F(OptionsPage, ReloadThatLeavesAServerBehindDoesNotHoldThePage) {
  // The stub starts a background process that keeps the output open until
  // the test lets it go, as a web server started by the reload would.
  const std::string fifo = tree.path("hold");
  // A fifo blocks a reader until a writer opens it, keeping the background cat, and the output it
  // inherited, alive.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Replaces the fixture's stub: the subshell inherits the stub's output and keeps it open after
  // the stub exits, and this stub writes no log.
  tree.writeFile("bin/reload-stub", "#!/bin/sh\n( cat '" + fifo + "' > /dev/null ) &\necho reload ok\n", 0755);
  tree.writeFile("etc/manager.conf", confFile("\n\tAllow from 127.0.0.1\n"));
  ConsoleBrowser admin(tree);
  admin.login("viverezid", "viverezid");
  TemplateDump page = admin.post("action=confManagerOptions", "update=yes&ipacclist=10.0.0.1");
  // The page must come back without waiting for the background process to close the inherited
  // output.
  EXPECT_FALSE(admin.last().timedOut);
  EXPECT_EQ(page.var("OPERATIONMESSAGEPANEL"), "modify.restrictions.ok");
  // The panel carries the stub's echo with its line break, read before the background process
  // ended.
  EXPECT_EQ(page.var("SERVEROPERATIONMESSAGEPANEL"), "reload ok\n");
  // Let the background process go.
  std::ofstream(fifo) << "";
}

}  // namespace
