// The clean-up of the statistics folder, run on a folder of its own: which
// entries go and which stay, what goes from inside a directory, and the
// folders it refuses to clean.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pages/StatisticsImages.h"
#include "tests/support/CgiRunner.h"

namespace {

using testsupport::TestTree;
using Names = std::vector<std::string>;

// A fixed clock makes every age exact: named(kOwn, 120) carries kNow - 120 as its seconds.
constexpr std::time_t kNow = 2'000'000'000;
// The owner part of a directory name is derived from the session id, which differs between the two
// sessions.
const std::string kOwn = StatisticsImages::ownerOf("OwnBrowserSessionIdOf32Characters");
const std::string kOther = StatisticsImages::ownerOf("AnotherBrowserSessionIdOf32Chars");

// A directory name of the earlier form, "<owner>-<seconds>", and one of
// the form made now, "<owner>-<seconds>-<n>".
std::string named(const std::string& owner, std::time_t age) { return owner + "-" + std::to_string(kNow - age); }
// Appends the visit counter, so counted(kOwn, 0, 2) names the second directory made in the same
// second as keep.
std::string counted(const std::string& owner, std::time_t age, int n) {
  return named(owner, age) + "-" + std::to_string(n);
}

class StatisticsCleanup : public ::testing::Test {
 protected:
  // The folder exists even when a test creates nothing in it.
  void SetUp() override { std::filesystem::create_directories(root); }

  // A picture directory with the given files.
  void directory(const std::string& name, const Names& files = {"cpu.png", "swap.png", "failed.png"}) {
    // Each file is a short text, not a real PNG; the clean-up is expected to go by name and type,
    // not by content.
    for (const std::string& file : files) tree.writeFile("stats/" + name + "/" + file, "\x89PNG picture");
    // With an empty file list nothing else would create the directory, so it is made directly.
    if (files.empty()) std::filesystem::create_directories(root + "/" + name);
  }

  // With no name this lists the folder itself; the expectations list entries in alphabetical
  // order.
  Names entries(const std::string& name = "") { return testsupport::directoryEntries(root + (name.empty() ? "" : "/" + name)); }

  TestTree tree;
  // This is built from tree, so tree must be declared first.
  const std::string root = tree.path("stats");
};

TEST_F(StatisticsCleanup, RemovesOldAndOwnEarlierDirectoriesOnly) {
  struct Case {
    const char* what;
    std::string name;
    bool removed;
  };
  // This directory is passed as the one to keep: it is this visit's own and made in this second.
  const std::string keep = counted(kOwn, 0, 1);
  // Own directories go once they are at least a minute old: 60 seconds goes and 30 stays. Another
  // session's directories go after the limit of 30 minutes passed below: 31 minutes goes and 29
  // stays. Future times stay. Names of any other form stay whatever their age, such as a short or
  // upper-case owner, a signed, empty or overlong time or counter, or text after the counter.
  const std::vector<Case> cases = {
      {"this session's new directory", keep, false},
      {"this session's directory of the earlier form, made now", named(kOwn, 0), false},
      {"an own directory of two minutes ago", named(kOwn, 120), true},
      {"an own directory younger than a minute", named(kOwn, 30), false},
      {"an own directory of exactly a minute ago", named(kOwn, 60), true},
      {"another session's directory of 31 minutes ago", named(kOther, 31 * 60), true},
      {"another session's directory of 29 minutes ago", named(kOther, 29 * 60), false},
      {"another session's directory from the future", named(kOther, -600), false},
      {"a name of another form", "notes", false},
      {"a short owner", kOwn.substr(0, 31) + "-1", false},
      {"upper-case digits", "ABCDEF" + named(kOwn, 4000).substr(6), false},
      {"no time after the owner", kOther + "-", false},
      {"a time with a sign", kOther + "-+1", false},
      // The names made now age like the earlier ones.
      {"another own directory of this second", counted(kOwn, 0, 2), false},
      {"an own counted directory of two minutes ago", counted(kOwn, 120, 1), true},
      {"an own counted directory of two minutes ago, the twelfth", counted(kOwn, 120, 12), true},
      {"an own counted directory younger than a minute", counted(kOwn, 30, 3), false},
      {"an own counted directory of exactly a minute ago", counted(kOwn, 60, 1), true},
      {"another session's counted directory of 31 minutes ago", counted(kOther, 31 * 60, 1), true},
      {"another session's counted directory of 29 minutes ago", counted(kOther, 29 * 60, 4), false},
      {"another session's counted directory from the future", counted(kOther, -600, 1), false},
      {"no counter after the time", named(kOther, 4000) + "-", false},
      {"a counter with a sign", named(kOther, 4000) + "-+1", false},
      {"a counter and more", counted(kOther, 4000, 1) + "x", false},
      {"two counters", counted(kOther, 4000, 1) + "-1", false},
      {"a counter of ten digits", named(kOther, 4000) + "-1234567890", false},
      {"a time of nineteen digits", kOther + "-1234567890123456789-1", false},
      {"a time of many digits", kOther + "-" + std::string(40, '9') + "-1", false},
  };
  for (const Case& c : cases) directory(c.name);
  // The arguments are the folder, this session's owner, the current time, the directory to keep,
  // and the limit in minutes for other sessions' directories.
  StatisticsImages::removeOld(root, kOwn, kNow, keep, 30);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(!std::filesystem::exists(root + "/" + c.name), c.removed);
    if (!c.removed) {
      // A directory that stays keeps all of its files.
      EXPECT_EQ(entries(c.name), (Names{"cpu.png", "failed.png", "swap.png"}));
    }
  }
}

// Only regular files named after a graph go from a directory, then the
// directory, which stays when anything else is left; links are never
// followed, and entries that are no directories are left alone.
TEST_F(StatisticsCleanup, RemovesOnlyGraphFilesAndNeverFollowsLinks) {
  const std::string outside = tree.path("outside");
  tree.writeFile("outside/cpu.png", "precious");

  const std::string withText = named(kOther, 3600);
  directory(withText, {"cpu.png", "readme.txt"});
  const std::string withLink = named(kOther, 3601);
  directory(withLink, {"swap.png"});
  // The link inside the directory is named like a graph but points outside, so it must be left in
  // place and its target must stay unchanged.
  ASSERT_EQ(symlink((outside + "/cpu.png").c_str(), (root + "/" + withLink + "/cpu.png").c_str()), 0);
  const std::string withFolder = named(kOther, 3602);
  // The entry ioin.png is a directory here, not a regular file, so it stays with its content.
  directory(withFolder, {"cpu.png", "ioin.png/inner.png"});
  const std::string linkToFolder = named(kOther, 3603);
  // A link at the top level with a name of the old form is not followed, so the files it points to
  // stay untouched.
  ASSERT_EQ(symlink(outside.c_str(), (root + "/" + linkToFolder).c_str()), 0);
  const std::string plainFile = named(kOther, 3604);
  tree.writeFile("stats/" + plainFile, "a file");
  const std::string empty = named(kOther, 3605);
  // An empty directory has nothing left in it and is removed.
  directory(empty, {});

  StatisticsImages::removeOld(root, kOwn, kNow, "", 30);
  EXPECT_EQ(entries(withText), Names{"readme.txt"});
  EXPECT_EQ(entries(withLink), Names{"cpu.png"});
  EXPECT_EQ(entries(withFolder), Names{"ioin.png"});
  EXPECT_EQ(entries(withFolder + "/ioin.png"), Names{"inner.png"});
  EXPECT_EQ(tree.readFile("outside/cpu.png"), "precious");
  // Looking through the link shows that the outside folder still holds its file.
  EXPECT_EQ(entries(linkToFolder), Names{"cpu.png"});
  EXPECT_EQ(tree.readFile("stats/" + plainFile), "a file");
  EXPECT_FALSE(std::filesystem::exists(root + "/" + empty));
}

TEST_F(StatisticsCleanup, CleansOnlyAnAbsoluteFolderOtherThanTheRoot) {
  const std::string old = named(kOther, 7200);
  directory(old);
  const std::string relative = std::filesystem::relative(root, std::filesystem::current_path()).string();
  ASSERT_NE(relative.front(), '/');
  const std::string toSlash = tree.path("slash");
  ASSERT_EQ(symlink("/", toSlash.c_str()), 0);
  // The given paths are a relative path, an empty one, a missing one, a file, a link to the
  // file-system root, and the same link with "/." added; the old directory must survive each of
  // them.
  for (const std::string& given : {relative, std::string(""), tree.path("missing"), tree.path("stats/" + old + "/cpu.png"),
                                   toSlash, toSlash + "/."}) {
    SCOPED_TRACE(given);
    StatisticsImages::removeOld(given, kOwn, kNow, "", 30);
    EXPECT_TRUE(std::filesystem::exists(root + "/" + old));
  }
  // Through a link to it the folder is cleaned.
  const std::string link = tree.path("link");
  // A link that resolves to the folder is accepted, and its old directory is removed through the
  // link.
  ASSERT_EQ(symlink(root.c_str(), link.c_str()), 0);
  StatisticsImages::removeOld(link, kOwn, kNow, "", 30);
  EXPECT_FALSE(std::filesystem::exists(root + "/" + old));
}

}  // namespace
