// The reply reader fed from fixed byte streams, each cut into reads of
// several sizes: whatever the cut, the same codes and body lines come out.
#include <gtest/gtest.h>

#include "link/ReplyReader.h"
#include "link/ServerVersion.h"

namespace {

using BodyEnd = ReplyReader::BodyEnd;

// A byte source over stream, handing out pieces of pieceSize bytes (0: all
// at once), then nothing.
ReplyReader::ByteSource piecesOf(const std::string& stream, std::size_t pieceSize) {
  auto at = std::make_shared<std::size_t>(0);
  return [stream, pieceSize, at]() -> std::optional<std::string> {
    if (*at >= stream.size()) return std::nullopt;
    std::size_t size = pieceSize == 0 ? stream.size() : pieceSize;
    std::string piece = stream.substr(*at, size);
    *at += piece.size();
    return piece;
  };
}

std::string shown(const std::optional<std::string>& value) { return value ? *value : "<none>"; }

struct Case {
  const char* what;
  std::string stream;
  // One letter per call: M reads a reply code, B a body line ending at any
  // three-digit reply, b a body line ending only at the prompt.
  std::string calls;
  std::vector<std::string> results;
  bool hello = false;
  bool bye = false;
  // The version description the greeting left, when one is expected.
  std::optional<std::string> description = std::nullopt;
};

const std::string kPrompt = "VQ> 105 ";

const Case kCases[] = {
    {"a prompt needs no line end", kPrompt, "M", {"105"}},
    {"900 lines are skipped whole", "VQ> 900 server notice\nVQ> 900 another\n" + kPrompt, "M", {"105"}},
    {"bye", "VQ> 999 Bye\n", "MM", {"999", "<none>"}, false, true},
    {"greeting and prompt in one stream", "HELLO VQSERVER - Version 3.5.0-4\n" + kPrompt, "M", {"105"}, true,
     false, "Version 3.5.0-4\n"},
    {"greeting followed by notices", "HELLO VQSERVER - V 2\nVQ> 208 a\nVQ> 208 b\n" + kPrompt, "MMM",
     {"208", "208", "105"}, true, false, "V 2\n"},
    {"body lines of the plain reader end at the next reply",
     "VQ> 135 User: a\nLevel: admin\n" + kPrompt, "MBBBM",
     {"135", "User: a\n", "Level: admin\n", "<none>", "105"}},
    {"the prompt-only reader keeps error replies as body lines",
     "text\nVQ> 500 ERROR: refused\n" + kPrompt, "bbbM",
     {"text\n", "VQ> 500 ERROR: refused\n", "<none>", "105"}},
    {"a body read right after the end gives an empty line", kPrompt, "BBM", {"<none>", "\n", "105"}},
    {"a four-digit reply inside a plain body is a body line", "a\nVQ> 5000 ERROR: pool\n" + kPrompt, "BBBM",
     {"a\n", "VQ> 5000 ERROR: pool\n", "<none>", "105"}},
    {"the text after a reply code is the next body line", "VQ> 101 Username:\n", "MB", {"101", "Username:\n"}},
    {"the connection closes in the middle of a body", "a\npartial", "BBM", {"a\n", "<none>", "<none>"}},
    {"nothing at all", "", "MB", {"<none>", "<none>"}},
    {"text that begins no reply line is dropped", "garbage\nVQ> 12 two digits\nVQ>105\n" + kPrompt, "M",
     {"105"}},
    {"a reply after other text on the same line", "not foundVQ> 5000 WARNING: check VQ Client installation",
     "MB", {"5000", "<none>"}},
    {"a greeting that never ends its line", "HELLO VQSERVER - V", "M", {"<none>"}, true},
    {"a long code", "VQ> 12345 x\n", "M", {"12345"}},
};

TEST(ReplyReaderTest, ReadsCodesAndBodyLinesWhereverTheReadsSplitTheStream) {
  for (const Case& c : kCases) {
    for (std::size_t pieceSize : {0, 1, 2, 3, 7}) {
      SCOPED_TRACE(std::string(c.what) + ", reads of " + std::to_string(pieceSize));
      ServerVersion::setDescription("<unset>");
      ReplyReader reader(piecesOf(c.stream, pieceSize));
      std::vector<std::string> results;
      for (char call : c.calls) {
        if (call == 'M') results.push_back(shown(reader.shiftMessage()));
        if (call == 'B') results.push_back(shown(reader.shiftBodyLine(BodyEnd::Plain)));
        if (call == 'b') results.push_back(shown(reader.shiftBodyLine(BodyEnd::PromptOnly)));
      }
      EXPECT_EQ(results, c.results);
      EXPECT_EQ(reader.receivedHello(), c.hello);
      EXPECT_EQ(reader.receivedBye(), c.bye);
      if (c.description) {
        EXPECT_EQ(ServerVersion::description(), c.description);
      }
    }
  }
}

TEST(ReplyReaderTest, KnowsWhenTheConnectionIsBetweenCommands) {
  struct StepCase {
    std::string stream;
    std::string calls;
    bool inStep;
  };
  const StepCase cases[] = {
      {kPrompt, "M", true},
      {"VQ> 999 Bye\n", "M", true},
      {"VQ> 500 ERROR: x\n" + kPrompt, "M", false},
      {"VQ> 135 a\n" + kPrompt, "MBB", false},  // at the body end, before the prompt
      {"a", "M", true},                        // closed
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.stream);
    ReplyReader reader(piecesOf(c.stream, 0));
    for (char call : c.calls) call == 'M' ? (void)reader.shiftMessage() : (void)reader.shiftBodyLine();
    EXPECT_EQ(reader.inStep(), c.inStep);
  }

  // A prompt put back is met again by the next reader.
  ReplyReader reader(piecesOf(kPrompt + "rest", 0));
  EXPECT_EQ(reader.shiftMessage(), "105");
  reader.putBackPrompt();
  EXPECT_FALSE(reader.inStep());
  EXPECT_EQ(reader.shiftBodyLine(BodyEnd::PromptOnly), std::nullopt);
  EXPECT_EQ(reader.shiftMessage(), "105");
  EXPECT_EQ(reader.buffer(), "rest");
}

}  // namespace
