// The statistics page through the real executable, the test templates and
// the stand-in server: for each period the 13 graphs land as files
// byte-equal to the server's pictures, in a directory named after a hash of
// the browser session (never the id itself) under the statistics folder;
// the period and node as asked, checked before anything is sent; a graph
// the server cannot give, statistics switched off, a folder that cannot be
// written; the node list for an administrator only.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "startup/Digest.h"
#include "tests/support/CgiRunner.h"
#include "tests/support/ConnectedConsole.h"
#include "tests/support/StandinDialogue.h"
#include "tests/support/StandinServers.h"
#include "tests/support/StandinPageTest.h"
#include "tests/support/TemplateDump.h"

namespace {

using testsupport::ConnectedConsole;
using testsupport::rowsOf;
using testsupport::TemplateDump;
using testsupport::TestTree;
using Names = std::vector<std::string>;

const Names kGraphs = {"cpu",     "procs",   "cmem",    "freemem", "swap",      "ioin",     "ioout",
                       "netrxok", "nettxok", "running", "suspended", "finished", "failed"};
const char* const kFolder = "share/htdocs/viverezid/images/stats/tmp";
const char* const kUnavailable =
    "Cannot generate VQ statistics. Please check your node and server configuration and ensure that both the "
    "vqstat and vqsensor daemons are running.";

// The line the console sends for one graph.
std::string graphLine(const std::string& graph, const std::string& period, const std::string& node) {
  return "getstat --what=\"image\" --context=\"" + graph + "\" --timeframe=\"" + period + "\" --hostnode=\"" + node +
         "\"  --timestamp=\"\"";
}

class StatisticsPage : public testsupport::StandinPageTest {
 protected:
  void SetUp() override {
    StandinPageTest::SetUp();
    tree.writeFile(std::string(kFolder) + "/.keep", "");
  }

  // The pictures the server draws for period and node, asked for directly.
  std::vector<std::string> serverPictures(const std::string& period, const std::string& node) {
    Names lines;
    for (const std::string& graph : kGraphs) lines.push_back(graphLine(graph, period, node));
    std::vector<std::string> pictures;
    for (const std::string& answer : testsupport::converse(servers, "localhost", "vqadmin", "vqadmin123", lines)) {
      const std::size_t at = answer.find("MIME64:");
      pictures.push_back(at == std::string::npos
                             ? ""
                             : testsupport::decodeBase64(answer.substr(at + 7, answer.find('\n', at) - at - 7)));
    }
    return pictures;
  }

  // The directories of the statistics folder.
  Names directories() {
    Names found;
    for (const std::string& name : testsupport::directoryEntries(tree.path(kFolder)))
      if (name != ".keep") found.push_back(name);
    return found;
  }

  Names graphLinesSent() { return testsupport::commandLines(sent.fresh(), "getstat"); }
};

TEST_F(StatisticsPage, EachPeriodWritesTheThirteenGraphsUnderAHashedName) {
  connect();
  const std::string owner = Digest::sha256Hex(console->sessionId()).substr(0, 32);
  const std::regex form("/viverezid/images/stats/tmp/(" + owner + "-([0-9]+)-([1-9][0-9]*))");
  struct Case {
    const char* action;
    const char* period;
    const char* flag;
  };
  const Case cases[] = {
      {"statistics", "hourly", "STATS_PERIOD_HOURLY"},       {"statistics.daily", "daily", "STATS_PERIOD_DAILY"},
      {"statistics.weekly", "weekly", "STATS_PERIOD_WEEKLY"}, {"statistics.monthly", "monthly", "STATS_PERIOD_MONTHLY"},
      {"statistics.yearly", "yearly", "STATS_PERIOD_YEARLY"},
  };
  Names made;
  std::string lastSecond;
  int lastCounter = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    TemplateDump page = console->get(std::string("action=") + c.action);
    Names expectedLines;
    for (const std::string& graph : kGraphs) expectedLines.push_back(graphLine(graph, c.period, "localhost"));
    EXPECT_EQ(graphLinesSent(), expectedLines);
    EXPECT_EQ(page.var("SHOWSTATISTICS"), "1");
    EXPECT_EQ(page.var("NOSTATISTICS"), "0");
    EXPECT_EQ(page.var("STATS_PERIOD"), c.period);
    for (const char* flag : {"STATS_PERIOD_HOURLY", "STATS_PERIOD_DAILY", "STATS_PERIOD_WEEKLY", "STATS_PERIOD_MONTHLY",
                             "STATS_PERIOD_YEARLY"})
      EXPECT_EQ(page.var(flag), std::string(flag) == c.flag ? std::optional<std::string>("1") : std::nullopt) << flag;
    EXPECT_EQ(page.var("HOSTNODE"), "localhost");
    EXPECT_EQ(page.var("STATS_SESSION_TAB"), "running");

    const std::string path = page.var("STATS_TEMP_PATH").value_or("");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(path, match, form)) << path;
    const std::string name = match[1];
    EXPECT_EQ(name.find(console->sessionId()), std::string::npos);
    // Visits within one second count up; nobody waits for the next second.
    const int counter = std::stoi(match[3]);
    EXPECT_EQ(counter, match[2] == lastSecond ? lastCounter + 1 : 1) << name;
    lastSecond = match[2];
    lastCounter = counter;
    Names files;
    for (const std::string& graph : kGraphs) files.push_back(graph + ".png");
    std::sort(files.begin(), files.end());
    EXPECT_EQ(testsupport::directoryEntries(tree.path(std::string(kFolder) + "/" + name)), files);
    const std::vector<std::string> pictures = serverPictures(c.period, "localhost");
    for (std::size_t i = 0; i < kGraphs.size(); ++i) {
      EXPECT_EQ(tree.readFile(std::string(kFolder) + "/" + name + "/" + kGraphs[i] + ".png"), pictures[i]) << kGraphs[i];
      EXPECT_TRUE(testsupport::checkPng(pictures[i]).fault.empty()) << kGraphs[i];
    }
    sent.fresh();
    made.push_back(name);
  }
  // Each visit made a directory of its own, also within one second; the
  // earlier ones are younger than a minute and stay for the browser.
  std::sort(made.begin(), made.end());
  EXPECT_EQ(std::unique(made.begin(), made.end()), made.end());
  EXPECT_EQ(directories(), made);
  // The page recorded itself as the current page.
  EXPECT_EQ(testsupport::storedField(tree, testsupport::managerRecordId(console->sessionId()), "current_page", "page"),
            "statistics.yearly");
}

// A visit never takes a folder another visit made: with the first name of
// every second taken, as by an earlier visit of the same second, it makes
// the second one of its own second.
TEST_F(StatisticsPage, AVisitNeverTakesTheFolderOfAnother) {
  connect();
  const std::string owner = Digest::sha256Hex(console->sessionId()).substr(0, 32);
  const long long before = std::time(nullptr);
  Names taken;
  for (long long second = before; second < before + 120; ++second) {
    taken.push_back(owner + "-" + std::to_string(second) + "-1");
    tree.writeFile(std::string(kFolder) + "/" + taken.back() + "/notes.txt", "another visit's");
  }
  TemplateDump page = console->get("action=statistics.daily");
  const long long after = std::time(nullptr);
  EXPECT_EQ(page.var("NOSTATISTICS"), "0");
  const std::string path = page.var("STATS_TEMP_PATH").value_or("");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(path, match, std::regex("/viverezid/images/stats/tmp/(" + owner + "-([0-9]+)-2)")))
      << path;
  EXPECT_GE(std::stoll(match[2]), before);
  EXPECT_LE(std::stoll(match[2]), after);
  EXPECT_EQ(testsupport::directoryEntries(tree.path(std::string(kFolder) + "/" + std::string(match[1]))).size(),
            kGraphs.size());
  for (const std::string& name : taken)
    EXPECT_EQ(tree.readFile(std::string(kFolder) + "/" + name + "/notes.txt"), "another visit's") << name;
}

// The period and the node as they are asked for; the node is checked before
// anything is sent, and a graph the server cannot give stops the fetching.
TEST_F(StatisticsPage, PeriodsNodesAndTabsAsAsked) {
  connect();
  struct Case {
    const char* what;
    std::string query;
    const char* period;       // STATS_PERIOD
    const char* current;      // the current page recorded
    const char* node;         // HOSTNODE
    Names sent;               // getstat lines
    const char* noStatistics; // NOSTATISTICS
    const char* message;      // ERRORMESSAGE, nullptr for none
    const char* sessionTab;   // STATS_SESSION_TAB, nullptr for none
  };
  auto all = [](const std::string& period, const std::string& node) {
    Names lines;
    for (const std::string& graph : kGraphs) lines.push_back(graphLine(graph, period, node));
    return lines;
  };
  const Case cases[] = {
      {"a period that only holds a period's word", "action=statistics.xdailyx", "hourly", "statistics.hourly",
       "localhost", all("hourly", "localhost"), "0", nullptr, "running"},
      {"an empty node is the server itself", "action=statistics.monthly&node=", "monthly", "statistics.monthly",
       "localhost", all("monthly", "localhost"), "0", nullptr, "running"},
      {"a node with a port: the server is asked about its host", "action=statistics.daily&node=node1.example%3A4000",
       "daily", "statistics.daily", "node1.example:4000", all("daily", "node1.example"), "0", nullptr, nullptr},
      {"a stopped node: the first graph fails and the rest is not asked for",
       "action=statistics.weekly&node=node2.example%3A4000", "weekly", "statistics.weekly", "node2.example:4000",
       {graphLine("cpu", "weekly", "node2.example")}, "1", kUnavailable, nullptr},
      {"a node that is no host name", "action=statistics&node=node1.example%22%20--x", "hourly", "statistics",
       "node1.example\" --x", {}, "1",
       "The node must be a host name or an IPv4 address, optionally followed by \":\" and a port.", nullptr},
      {"a node with a bad port", "action=statistics&node=node1.example%3A99999", "hourly", "statistics",
       "node1.example:99999", {}, "1",
       "The node must be a host name or an IPv4 address, optionally followed by \":\" and a port.", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TemplateDump page = console->get(c.query);
    EXPECT_EQ(graphLinesSent(), c.sent);
    EXPECT_EQ(page.var("STATS_PERIOD"), c.period);
    EXPECT_EQ(page.var("HOSTNODE"), c.node);
    EXPECT_EQ(page.var("NOSTATISTICS"), c.noStatistics);
    EXPECT_EQ(page.var("SHOWSTATISTICS"), "1");
    EXPECT_EQ(page.var("ERRORMESSAGE"), c.message ? std::optional<std::string>(c.message) : std::nullopt);
    EXPECT_EQ(page.var("STATS_SESSION_TAB"), c.sessionTab ? std::optional<std::string>(c.sessionTab) : std::nullopt);
    EXPECT_EQ(page.var("SHOWERRORPAGE"), c.message ? std::optional<std::string>("0") : std::nullopt);
    EXPECT_EQ(testsupport::storedField(tree, testsupport::managerRecordId(console->sessionId()), "current_page", "page"),
              c.current);
  }
  // The chosen tabs ride along.
  TemplateDump page = console->get("action=statistics&systemTab=swap&ioTab=ioout&sessionTab=failed&tabSelected=2");
  EXPECT_EQ(page.var("STATS_SYSTEM_TAB"), "swap");
  EXPECT_EQ(page.var("STATS_IO_TAB"), "ioout");
  EXPECT_EQ(page.var("STATS_SESSION_TAB"), "failed");
  EXPECT_EQ(page.var("STATS_TAB_SELECTED"), "2");
  page = console->get("action=statistics");
  EXPECT_EQ(page.var("STATS_SYSTEM_TAB"), "cpu");
  EXPECT_EQ(page.var("STATS_IO_TAB"), "ioin");
  EXPECT_EQ(page.var("STATS_TAB_SELECTED"), "0");
}

// The node list is for administrators of servers with nodes; with load
// balancing off it still shows, with a message.
TEST_F(StatisticsPage, TheNodeListForAnAdministratorOnly) {
  connect();
  TemplateDump page = console->get("action=statistics");
  EXPECT_EQ(page.var("USERISADMIN"), "1");
  EXPECT_EQ(page.var("NONODE"), "0");
  EXPECT_EQ(page.var("ENABLED_LOAD_BALANCING"), "1");
  EXPECT_EQ(rowsOf(page, "NODES", {"Node", "Status"}),
            (Names{"node1.example:4000 running", "node2.example:4000 stopped", "node3.example:22 running"}));
  EXPECT_EQ(page.var("OPERATIONMESSAGE"), std::nullopt);

  testsupport::setStandinConfigValue(tree, "localhost", "EnableLoadBalancing", "0");
  page = console->get("action=statistics");
  EXPECT_EQ(page.var("OPERATIONMESSAGE"), "load.balancing.not.enabled");
  EXPECT_EQ(page.var("NONODE"), "0");
  EXPECT_EQ(page.var("NOSTATISTICS"), "0");
  console->logout();

  connect("alice", "alice123");
  page = console->get("action=statistics");
  EXPECT_EQ(page.var("USERISADMIN"), "0");
  EXPECT_EQ(page.var("NONODE"), std::nullopt);
  EXPECT_EQ(rowsOf(page, "NODES", {"Node"}), Names{});
  EXPECT_EQ(page.var("NOSTATISTICS"), "0");
  EXPECT_EQ(graphLinesSent().size(), kGraphs.size());
  EXPECT_TRUE(testsupport::commandLines(sent.fresh(), "nodelist").empty());
}

TEST_F(StatisticsPage, NothingIsFetchedWhenTheServerCollectsNoStatistics) {
  connect();
  testsupport::setStandinConfigValue(tree, "localhost", "EnableStatistics", "0");
  TemplateDump page = console->get("action=statistics.daily");
  EXPECT_EQ(page.var("SHOWWARNINGPAGE"), "1");
  EXPECT_EQ(page.var("ERRORMESSAGE"), "Statistics are not enabled on this server.");
  EXPECT_EQ(page.var("PAGEFOCUS"), "statistics");
  EXPECT_EQ(page.var("SHOWSTATISTICS"), std::nullopt);
  EXPECT_EQ(page.var("NONODE"), std::nullopt);
  const std::string request = sent.fresh();
  EXPECT_TRUE(testsupport::commandLines(request, "getstat").empty());
  EXPECT_TRUE(testsupport::commandLines(request, "nodelist").empty());
  EXPECT_EQ(directories(), Names{});
}

// An answer that is no PNG picture, a picture after a refusal 593, and a
// folder that cannot be written, give no pictures; nothing is fetched after
// the first failure.
TEST_F(StatisticsPage, NoPicturesFromAnotherAnswerOrWithoutAFolder) {
  connect();
  for (const char* faults : {"notpng getstat\n", "quiet getstat\n", "failhead getstat\n"}) {
    SCOPED_TRACE(faults);
    servers.setFaults("localhost", "22", faults);
    TemplateDump page = console->get("action=statistics");
    servers.setFaults("localhost", "22", "");
    EXPECT_EQ(graphLinesSent().size(), 1u);
    EXPECT_EQ(page.var("NOSTATISTICS"), "1");
    EXPECT_EQ(page.var("ERRORMESSAGE"), kUnavailable);
    for (const std::string& directory : directories())
      EXPECT_EQ(testsupport::directoryEntries(tree.path(std::string(kFolder) + "/" + directory)), Names{}) << directory;
  }

  testsupport::runProgram({"rm", "-rf", tree.path(kFolder)});
  TemplateDump page = console->get("action=statistics");
  EXPECT_TRUE(graphLinesSent().empty());
  EXPECT_EQ(page.var("SHOWERRORPAGE"), "1");
  EXPECT_EQ(page.var("SHOWSTATISTICS"), "1");
  EXPECT_EQ(page.var("ERRORMESSAGE"), "Writing statistics db error");
  EXPECT_EQ(page.var("PAGEFOCUS"), "statistics");
}

TEST_F(StatisticsPage, AServerNotLoggedInShowsItsServerPageFirst) {
  connect();
  console->logout();
  TemplateDump page = console->get("action=statistics.daily&vqserver=localhost");
  EXPECT_EQ(page.var("SHOWSINGLESERVER"), "1");
  EXPECT_EQ(page.var("SHOWSTATISTICS"), std::nullopt);
  EXPECT_EQ(page.var("STATS_PERIOD"), std::nullopt);
  EXPECT_EQ(directories(), Names{});
}

}  // namespace
