// What the stand-in server sends beside its tables: statistics graphs as
// PNG images in Base64 after the reply 310, the reply 593 for graphs it
// cannot draw, the faults of a graph's reply, and the logs of a session
// after the reply 136.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "tests/support/StandinDialogue.h"

namespace {

using namespace testsupport;

class StandinMediaTest : public ::testing::Test {
 protected:
  void SetUp() override { addSeededServer(tree, "vq.example"); }

  // Builds the getstat line for one image request. It is sent exactly as built, with two spaces
  // before --timestamp and an empty timestamp value.
  static std::string image(const std::string& context, const std::string& timeframe, const std::string& node) {
    return "getstat --what=\"image\" --context=\"" + context + "\" --timeframe=\"" + timeframe +
           "\" --hostnode=\"" + node + "\"  --timestamp=\"\"";
  }

  // Declared before servers, which is constructed from it. Members initialize in declaration
  // order, so swapping these two lines would hand servers a tree that is not yet constructed.
  TestTree tree;
  StandinServers servers{tree};
};

// One session carries 5 time frames × 13 contexts = 65 localhost requests, plus two node requests,
// for 67 lines. Each answer must be one 310 reply line followed by one Base64 line that decodes to
// a 96×40 PNG.
TEST_F(StandinMediaTest, GraphsArePngImagesOnOneLineAfterTheReply310) {
  const char* const contexts[] = {"cpu",     "procs",   "cmem",    "freemem", "swap",      "ioin",    "ioout",
                                  "netrxok", "nettxok", "running", "suspended", "finished", "failed"};
  std::vector<std::string> lines;
  for (const char* timeframe : {"hourly", "daily", "weekly", "monthly", "yearly"})
    for (const char* context : contexts) lines.push_back(image(context, timeframe, "localhost"));
  lines.push_back(image("cpu", "hourly", "node1.example"));
  lines.push_back(image("cpu", "hourly", "node3.example:22"));
  std::vector<std::string> answers = converse(servers, "vq.example", "vqadmin", "vqadmin123", lines);
  ASSERT_EQ(answers.size(), lines.size());
  std::set<std::string> distinct;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    const std::string& answer = answers[i];
    // The first newline ends the 310 reply line, and everything after it is the image payload.
    std::size_t first = answer.find('\n');
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(replyCodes(answer), std::vector<std::string>{"310"});
    std::string data = answer.substr(first + 1);
    ASSERT_EQ(data.compare(0, 7, "MIME64:"), 0) << answer;
    // The payload's only newline must be its last character. This keeps the Base64 text on a
    // single line, with the prompt after it.
    ASSERT_EQ(data.find('\n'), data.size() - 1) << "one Base64 line, then the prompt";
    // substr(7) skips the seven characters of "MIME64:".
    std::string bytes = decodeBase64(data.substr(7));
    PngCheck png = checkPng(bytes);
    EXPECT_EQ(png.fault, "");
    EXPECT_EQ(png.width, 96u);
    EXPECT_EQ(png.height, 40u);
    // Requiring at least three distinct pixel values fails a uniform image and a two-tone one.
    EXPECT_GE(std::set<std::uint8_t>(png.pixels.begin(), png.pixels.end()).size(), 3u) << "a drawing, not a blank";
    // The set is keyed on the decoded bytes. If any two of the 67 requests came back with
    // identical images, it would end up smaller than the answer count.
    distinct.insert(bytes);
  }
  EXPECT_EQ(distinct.size(), answers.size()) << "every graph is drawn from what it shows";
}

// The expected answer is exactly the prompt, the 593 line naming the context, and the reason line.
// Nothing may follow, so a refused graph carries no MIME64 payload.
TEST_F(StandinMediaTest, AGraphThatCannotBeDrawnIsTheReply593WithItsReason) {
  struct Case {
    std::string context, timeframe, node;
    std::string reason;
  };
  const Case cases[] = {
      {"cpu", "xdailyx", "localhost", "no samples for the time frame 'xdailyx'"},
      {"load", "daily", "localhost", "no such context"},
      {"swap", "daily", "node2.example", "node 'node2.example' is stopped and sends no samples"},
      {"cpu", "daily", "elsewhere", "unknown node 'elsewhere'"},
  };
  // Each case opens a conversation of its own, so one refusal cannot colour the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    std::vector<std::string> answers =
        converse(servers, "vq.example", "vqadmin", "vqadmin123", {image(c.context, c.timeframe, c.node)});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], "VQ> 593 ERROR: Unavailable data for context '" + c.context + "'\n" + c.reason + "\n");
  }
}

// The faults of a graph's reply: a picture of another kind, and a refusal
// 593 in place of the 310 with the picture still after it.
TEST_F(StandinMediaTest, FaultsChangeAGraphsReply) {
  struct Case {
    const char* faults;
    const char* head;       // the reply line before the picture
    const char* signature;  // the first bytes of the picture
  };
  // The empty fault text is the baseline. "notpng getstat" swaps in a GIF under a normal 310.
  // "failhead getstat" turns the head into a 593 but keeps the PNG. "failhead nop" aims at another
  // command, so getstat stays untouched.
  const Case cases[] = {
      {"", "VQ> 310 Statistics image cpu hourly localhost", "\x89PNG\r\n\x1a\n"},
      {"notpng getstat\n", "VQ> 310 Statistics image cpu hourly localhost", "GIF89a"},
      {"failhead getstat\n", "VQ> 593 ERROR: data incomplete", "\x89PNG\r\n\x1a\n"},
      {"failhead nop\n", "VQ> 310 Statistics image cpu hourly localhost", "\x89PNG\r\n\x1a\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    // Called on every iteration with that case's text, the empty baseline first.
    servers.setFaults("vq.example", "22", c.faults);
    std::vector<std::string> answers =
        converse(servers, "vq.example", "vqadmin", "vqadmin123", {image("cpu", "hourly", "localhost")});
    ASSERT_EQ(answers.size(), 1u);
    const std::string& answer = answers[0];
    const std::size_t first = answer.find('\n');
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(answer.substr(0, first), c.head);
    ASSERT_EQ(answer.compare(first + 1, 7, "MIME64:"), 0) << answer;
    EXPECT_EQ(answer.back(), '\n');
    // first + 8 skips the newline and the seven-character prefix. Subtracting first + 9 from the
    // size also drops the trailing newline. What remains is only the Base64 text.
    EXPECT_TRUE(decodeBase64(answer.substr(first + 8, answer.size() - first - 9)).starts_with(c.signature));
  }
}

TEST_F(StandinMediaTest, SessionLogsFollowTheReply136) {
  // This nop conversation runs before the sessions file is read, so the file is read as it stands
  // after a connection.
  converse(servers, "vq.example", "vqadmin", "vqadmin123", {"nop"});
  std::string running;
  std::istringstream records(tree.readFile(standinFile("vq.example", "22", "sessions")));
  // The loop stops at the first record containing "|Running|" and keeps its first field as the
  // session id. If no record matches, running stays empty.
  for (std::string line; std::getline(records, line) && running.empty();)
    if (line.find("|Running|") != std::string::npos) running = line.substr(0, line.find('|'));
  struct Case {
    std::string options;
    std::string title;
    std::vector<std::string> contains;
    bool tabs;  // the log's rows are tab-separated cells
  };
  // Only the two stats levels give tab-separated rows. The check below also demands that the other
  // log types contain no tab at all.
  const Case cases[] = {
      {"--type=\"session\" ", "Session log of session ", {" of user alice created", "Status is Running\n"}, false},
      {"--type=\"stats\"  --level=\"partial\" ", "Partial statistics of session ", {"Request Total\t", "\n#  Images ", "\ntotal "}, true},
      {"--type=\"stats\"  --level=\"complete\" ", "Complete statistics of session ", {"Request Total\t", "\nReply Total\t"}, true},
      {"--type=\"errors\" ", "Transport details of session ", {"Info: "}, false},
      {"--type=\"options\" ", "Transport options of session ", {"link=adsl,", ",geometry=1024x768"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    std::vector<std::string> answers = converse(servers, "vq.example", "vqadmin", "vqadmin123",
                                                {"getlog --sessionid=\"" + running + "\" " + c.options});
    ASSERT_EQ(answers.size(), 1u);
    const std::string& log = answers[0];
    // rfind with position 0 is a prefix test: the log must start with the 136 line naming this
    // title and session id.
    EXPECT_EQ(log.rfind("VQ> 136 " + c.title + running + "\n", 0), 0u) << log;
    EXPECT_EQ(replyCodes(log), std::vector<std::string>{"136"});
    for (const std::string& text : c.contains) EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
    EXPECT_EQ(log.find('\t') != std::string::npos, c.tabs);
    EXPECT_EQ(log.back(), '\n');
  }
}

}  // namespace
