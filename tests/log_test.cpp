// The log filter and the form of the log entries, through a capturing sink.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "startup/ConfigStore.h"
#include "startup/ErrorLogText.h"
#include "startup/VIVerezidLog.h"

namespace {

struct Entry {
  std::string ident, text;
};

std::vector<Entry>& captured() {
  static std::vector<Entry> entries;
  return entries;
}

void capture(const std::string& ident, const std::string& text) {
  captured().push_back({ident, text});
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { configure("ERROR"); }
  void TearDown() override { VIVerezidLog::setSink(nullptr); }

  // Fresh defaults with SessionLogLevel set to level; nothing captured yet.
  void configure(const std::string& level) {
    CONFIG.clear();
    Main::fillDefaults();
    CONFIG.define("SessionLogLevel", level);
    captured().clear();
    VIVerezidLog::setSink(capture);
  }

  static std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const Entry& e : captured()) out.push_back(e.text);
    return out;
  }
};

TEST_F(LogTest, FilterLetsThroughWhatTheConfiguredLevelAllows) {
  // The entry levels that each configured level lets through, after the
  // caller's level word has been reduced to DEBUG, INFO, WARNING or ERROR.
  const std::set<std::string> all = {"DEBUG", "INFO", "WARNING", "ERROR"};
  struct Configured {
    const char* level;
    std::set<std::string> written;
  } configured[] = {
      {"NOLOG", {}},
      {"HARD", all},
      {"DEBUG", all},
      {"7", all},
      {" 7", all},
      {"7 and text", all},
      {"0007", all},
      {"INFO", {"INFO", "WARNING", "ERROR"}},
      {"6", {"INFO", "WARNING", "ERROR"}},
      {"WARNING", {"WARNING", "ERROR"}},
      {"4", {"WARNING", "ERROR"}},
      {"ERROR", {"ERROR"}},
      {"3", {"ERROR"}},
      {"5", {"ERROR"}},
      {"0", {"ERROR"}},
      {"", {"ERROR"}},
      {"debug", {"ERROR"}},
      {"PROFILES", {"ERROR"}},
      {"99999999999999999999", {"ERROR"}},
  };
  struct Word {
    const char* word;
    const char* reduced;
  } words[] = {
      {"DEBUG", "DEBUG"},     {"HARD", "DEBUG"},  {"PROFILES", "DEBUG"}, {"STARTING", "DEBUG"},
      {"PASSWORD", "DEBUG"},  {"info", "DEBUG"},  {"", "DEBUG"},         {"INFO", "INFO"},
      {"WARNING", "WARNING"}, {"ERROR", "ERROR"},
  };
  for (const Configured& c : configured) {
    for (const Word& w : words) {
      configure(c.level);
      VIVerezidLog::log("something happened", w.word, "VQCache");
      std::vector<std::string> expected;
      if (c.written.count(w.reduced))
        expected.push_back(std::string(w.reduced) + ": something happened. VQCache");
      EXPECT_EQ(texts(), expected) << "configured \"" << c.level << "\", entry " << w.word;
    }
  }
}

TEST_F(LogTest, EntryCarriesIdentModuleAndVerbatimMessage) {
  VIVerezidLog::log("100%s done, %m and %% %n", "ERROR");
  CONFIG.define("VERSION", "9.9.9");
  CONFIG.define("RELEASE", "12");
  VIVerezidLog::log("second", "ERROR", "VQServerData");
  ASSERT_EQ(captured().size(), 2u);
  const std::string pid = std::to_string(getpid());
  EXPECT_EQ(captured()[0].ident, "VIVEREZID-3.5.0-4[" + pid + "]");
  EXPECT_EQ(captured()[0].text, "ERROR: 100%s done, %m and %% %n. main");
  // Version and release are read again for every entry.
  EXPECT_EQ(captured()[1].ident, "VIVEREZID-9.9.9-12[" + pid + "]");
  EXPECT_EQ(captured()[1].text, "ERROR: second. VQServerData");
}

TEST_F(LogTest, StartEntryTellsTheConfiguredLevel) {
  const std::string none =
      "ERROR: Starting Log. No global setting found to define log level. Only ERROR will be "
      "logged. VIVerezidLog";
  struct Case {
    const char* level;
    std::vector<std::string> entries;
  } cases[] = {
      {"", {none}},
      {"0", {none}},
      {"DEBUG", {"DEBUG: Starting Log. Log level in global setting is [DEBUG]. VIVerezidLog"}},
      {"7", {"DEBUG: Starting Log. Log level in global setting is [DEBUG]. VIVerezidLog"}},
      {"HARD", {"DEBUG: Starting Log. Log level in global setting is [HARD]. VIVerezidLog"}},
      {"INFO", {}},  // the start entry is a debug line
      {"ERROR", {}},
      {"NOLOG", {}},
  };
  for (const Case& c : cases) {
    configure(c.level);
    VIVerezidLog::init(c.level);
    EXPECT_EQ(texts(), c.entries) << "configured \"" << c.level << "\"";
  }
}

// What goes to standard error is one line: line feeds at the end become
// the one line feed, inner ones and other control bytes are written out.
TEST(ErrorLogText, OneLineEndedByOneLineFeed) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "\n"},
      {"done", "done\n"},
      {"Can't update 'x': denied\n", "Can't update 'x': denied\n"},
      {"two\n\n\n", "two\n"},
      {"a\nb\r\n", "a\\x0ab\\x0d\n"},
      {std::string("nul\0byte", 8), "nul\\x00byte\n"},
  };
  for (const auto& [text, line] : cases) EXPECT_EQ(ErrorLogText::oneLine(text), line) << text;
}

}  // namespace
