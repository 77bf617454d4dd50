// The configuration store's file reader and the validation patterns.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "startup/ConfigStore.h"
#include "startup/ProductRoot.h"

namespace {

// Each test starts from an empty CONFIG refilled with the built-in defaults; file_ holds one path,
// so only the last file written by writeFile is removed in TearDown.
class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clearing first drops values left by an earlier test or loop pass, and it is why CONFIG.has
    // can be false for a key without a default.
    CONFIG.clear();
    Main::fillDefaults();
  }
  void TearDown() override {
    // Skipped when no file was written, as in the missing-file and folder tests.
    if (!file_.empty()) unlink(file_.c_str());
  }
  // A configuration file with contents, removed after the test.
  std::string writeFile(const std::string& contents) {
    // mkstemp rewrites the trailing six X characters in place, so the name must be a writable
    // array and not a string literal.
    char name[] = "/tmp/viverezid-cfg-XXXXXX";
    int fd = mkstemp(name);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void; a failure is recorded and the test goes on.
    EXPECT_GE(fd, 0);
    // Only the name is kept; the contents are written by reopening the file through an ofstream.
    close(fd);
    file_ = name;
    // Binary mode keeps every byte as given, including carriage returns, NULs and byte-order
    // marks; the temporary stream is flushed and closed at the end of this statement, before the
    // file is read.
    std::ofstream(file_, std::ios::binary) << contents;
    return file_;
  }

 private:
  std::string file_;
};

TEST_F(ConfigFileTest, OneLineChangesOnlyKeysThatHaveADefault) {
  struct Case {
    const char* line;
    const char* key;
    std::optional<std::string> value;  // nothing: the key keeps its default
  } cases[] = {
      {"SessionLogLevel=\"DEBUG\"", "SessionLogLevel", "DEBUG"},
      {" \t SessionLogLevel \t= \t\"DEBUG\"  \t# remark", "SessionLogLevel", "DEBUG"},
      {"SessionLogLevel = \"DEBUG\" and then some words", "SessionLogLevel", "DEBUG"},
      {"SessionLogLevel = \"DEBUG\"\r", "SessionLogLevel", "DEBUG"},  // a CRLF file
      {"SessionLogLevel = \"\"", "SessionLogLevel", ""},
      {"SessionLogLevel = \"it's a value\"", "SessionLogLevel", "it's a value"},
      {"SessionLogLevel = \"a\"b\"", "SessionLogLevel", "a"},
      {"CGI::Session.db.path = \"/srv/db/s.db\"", "CGI::Session.db.path", "/srv/db/s.db"},
      {"viverezid.host = \"from.file\"", "viverezid.host", "from.file"},
      // not in double quotes
      {"SessionLogLevel = DEBUG", "SessionLogLevel", std::nullopt},
      {"SessionLogLevel = 'DEBUG'", "SessionLogLevel", std::nullopt},
      {"SessionLogLevel = \"DEBUG", "SessionLogLevel", std::nullopt},
      {"SessionLogLevel = x \"DEBUG\"", "SessionLogLevel", std::nullopt},
      // comments, even when they hold a valid setting
      {"#SessionLogLevel = \"DEBUG\"", "SessionLogLevel", std::nullopt},
      {"  \t## SessionLogLevel = \"DEBUG\"", "SessionLogLevel", std::nullopt},
      // a key cannot hold "#" or ";", and ends at the first "="
      {"Session#LogLevel = \"DEBUG\"", "SessionLogLevel", std::nullopt},
      {"SessionLogLevel # = \"DEBUG\"", "SessionLogLevel", std::nullopt},
      {"x;SessionLogLevel = \"DEBUG\"", "SessionLogLevel", std::nullopt},
      {"SessionLogLevel == \"DEBUG\"", "SessionLogLevel", std::nullopt},
      {"SessionLogLevel \"DEBUG\"", "SessionLogLevel", std::nullopt},
      {" = \"DEBUG\"", "SessionLogLevel", std::nullopt},
      {"", "SessionLogLevel", std::nullopt},
      // names are compared exactly
      {"sessionloglevel = \"DEBUG\"", "SessionLogLevel", std::nullopt},
  };
  // Each case is checked against a fresh store, so one line's effect cannot leak into the next.
  for (const Case& c : cases) {
    SetUp();
    const std::string before = CONFIG.get(c.key);
    Main::applyConfigLine(c.line);
    // An empty optional expects the value read before the line; for "SessionLogLevel = DEBUG" that
    // is the default "ERROR", so the line must leave it untouched.
    EXPECT_EQ(CONFIG.get(c.key), c.value.value_or(before)) << "line: " << c.line;
  }
}

// Even a well-formed line is rejected for these keys, including a lower-case spelling of a known
// key.
TEST_F(ConfigFileTest, KeysWithoutADefaultCannotBeSet) {
  for (const char* key : {"sessionloglevel", "NoSuchKey", "HOSTNAME", "TemplateItemsPerPage",
                          "CGI::Session.directory", "HTML::Template.menudata.filename"}) {
    Main::applyConfigLine(std::string(key) + " = \"20\"");
    // has() rather than get() shows the key was never created, not merely left empty.
    EXPECT_FALSE(CONFIG.has(key)) << key;
  }
}

// SessionLogLevel is set twice and must end as "WARNING", the value from the later line; RELEASE
// shows that a final line without a line break is still applied.
TEST_F(ConfigFileTest, FileIsAppliedInOrderAndLaterLinesWin) {
  const std::string path = writeFile(
      "# console settings\n"
      "\n"
      "SessionLogLevel = \"INFO\"\n"
      "VIVerezidPathDB = \"/srv/viverezid/conf.db\"\n"
      "not a setting at all\n"
      "SessionLogLevel = \"WARNING\"\n"
      "VIVEREZID_PATH_SESS_DB = \"/srv/viverezid/sess.db\"\n"
      "CONFIG_FILE = \"/elsewhere.cfg\"\n"
      "RELEASE=\"9\"");  // last line without a line break
  // ASSERT stops the test here, since the value checks mean nothing if the file was not read.
  ASSERT_TRUE(Main::init_by_config_file(path));
  EXPECT_EQ(CONFIG.get("SessionLogLevel"), "WARNING");
  EXPECT_EQ(CONFIG.get("VIVerezidPathDB"), "/srv/viverezid/conf.db");
  EXPECT_EQ(CONFIG.get("VIVEREZID_PATH_SESS_DB"), "/srv/viverezid/sess.db");
  EXPECT_EQ(CONFIG.get("RELEASE"), "9");
  // The session store keeps the built-in default: moving the session
  // database takes both keys.
  EXPECT_EQ(CONFIG.get("CGI::Session.db.path"),
            productRoot() + "/var/db/manager/viverezid_session.db");
}

TEST_F(ConfigFileTest, MissingFileWarnsAndKeepsTheDefaults) {
  // The pid in the folder name makes it unlikely that the path exists on the test machine.
  const std::string path = "/tmp/viverezid-no-such-dir-" + std::to_string(getpid()) + "/manager.cfg";
  // Capture must start before the call and end after it so the whole warning is compared, with
  // nothing extra.
  testing::internal::CaptureStderr();
  const bool read = Main::init_by_config_file(path);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(read);
  EXPECT_EQ(err, "viverezid: WARNING: configuration file '" + path + "' does not exist\n");
  EXPECT_EQ(CONFIG.get("SessionLogLevel"), "ERROR");
}

// Lines dropped for their form are told with their numbers, after the
// file was read; blank lines, comments and keys the console does not know
// (the set-up script keeps its own there) are passed over in silence.
TEST_F(ConfigFileTest, DroppedLinesAreToldWithTheirNumbers) {
  using namespace std::string_literals;
  const std::string path = writeFile(
      "\xEF\xBB\xBFSessionLogLevel = \"DEBUG\"\n"  // 1
      "\n"                                        // 2
      "  # a remark\n"                             // 3
      "ApacheUname = \"www-data\"\n"                // 4
      "RELEASE = \"7\n"                             // 5
      "VERSION = \"1\0\"\n"                         // 6
      "VIVerezidConfPath = /srv/manager.conf\n"    // 7
      "not a setting at all\n"                     // 8
      "\xEF\xBB\xBF# a remark after a byte-order mark\n"  // 9
      "RELEASE = \"8\""s);                           // 10, no line break
  testing::internal::CaptureStderr();
  ASSERT_TRUE(Main::init_by_config_file(path));
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string head = "viverezid: WARNING: configuration file '" + path + "' line ";
  EXPECT_EQ(err, head + "1 was ignored: it begins with a byte-order mark\n" + head +
                     "5 was ignored: its value has no closing double quote\n" + head +
                     "6 was ignored: it holds a NUL byte\n" + head +
                     "7 was ignored: it is not a setting of the form key = \"value\"\n" + head +
                     "8 was ignored: it is not a setting of the form key = \"value\"\n");
  EXPECT_EQ(CONFIG.get("SessionLogLevel"), "ERROR");
  EXPECT_EQ(CONFIG.get("VERSION"), "3.5.0");
  EXPECT_EQ(CONFIG.get("RELEASE"), "8");
}

// A file longer than one read is read whole, its lines counted across.
TEST_F(ConfigFileTest, ALongFileIsReadWhole) {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "# a remark of forty bytes, line by line\n";
  text += "not a setting at all\nRELEASE = \"11\"\n";
  const std::string path = writeFile(text);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(Main::init_by_config_file(path));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "viverezid: WARNING: configuration file '" + path +
                "' line 401 was ignored: it is not a setting of the form key = \"value\"\n");
  EXPECT_EQ(CONFIG.get("RELEASE"), "11");
}

TEST_F(ConfigFileTest, FolderInPlaceOfTheFileHasItsOwnWarning) {
  char folder[] = "/tmp/viverezid-cfg-dir-XXXXXX";
  // ASSERT stops the test if the folder could not be made, since the later checks need it.
  ASSERT_NE(mkdtemp(folder), nullptr);
  testing::internal::CaptureStderr();
  const bool read = Main::init_by_config_file(folder);
  const std::string err = testing::internal::GetCapturedStderr();
  // Removed by hand because TearDown only unlinks files written through writeFile.
  rmdir(folder);
  EXPECT_FALSE(read);
  EXPECT_EQ(err, std::string("viverezid: WARNING: configuration file '") + folder + "' is a folder, not a file\n");
  EXPECT_EQ(CONFIG.get("SessionLogLevel"), "ERROR");
}

// The cases pin the bounds: 65 characters pass and 66 fail for a name, 5 to 30 for a password, and
// a newline anywhere in the text, even at its end, makes it fail.
TEST(ValidationPatterns, MatchTheWholeText) {
  struct Case {
    const char* pattern;
    std::string text;
    bool ok;
  } cases[] = {
      {"user.name", "a", true},
      {"user.name", std::string(65, 'n'), true},
      {"user.name", std::string(66, 'n'), false},
      {"user.name", "", false},
      {"user.name", "name with blanks", true},
      {"user.name", "admin\n", false},
      {"user.name", "ad\nmin", false},
      {"user.name", "\n", false},
      {"user.password", "abcd", false},
      {"user.password", "abcde", true},
      {"user.password", std::string(30, 'p'), true},
      {"user.password", std::string(31, 'p'), false},
      {"user.password", "abcde\n", false},
      {"user.password", std::string(29, 'p') + "\n", false},
      {"no.such.pattern", "abcde", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Main::matchesPattern(c.pattern, c.text), c.ok)
        << c.pattern << " / \"" << c.text << "\" (" << c.text.size() << " characters)";
  // The raw pattern texts are checked as well as their matching behaviour.
  EXPECT_EQ(Main::REGEX("user.name"), "^.{1,65}$");
  EXPECT_EQ(Main::REGEX("user.password"), "^.{5,30}$");
}

}  // namespace
