// The reply reader fed from fixed byte streams, each cut into reads of
// several sizes: whatever the cut, the same codes and body lines come out.
// The same streams go through the recogniser that the connection pool
// reads the server with, which must find the same replies.
#include <gtest/gtest.h>

#include "link/ReplyReader.h"
#include "link/ReplyScanner.h"
#include "link/ServerState.h"
#include "link/ServerVersion.h"
#include "startup/ConfigStore.h"
#include "startup/VIVerezidLog.h"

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
  // three-digit reply, b a body line ending only at the prompt; S says that
  // a line went to the server (and gives no result).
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
     false, "Version 3.5.0-4"},
    {"greeting followed by notices", "HELLO VQSERVER - V 2\nVQ> 208 a\nVQ> 208 b\n" + kPrompt, "MMM",
     {"208", "208", "105"}, true, false, "V 2"},
    {"a stray byte before the greeting", "\x07HELLO VQSERVER - V 3\n" + kPrompt, "M", {"105"}, true, false,
     "V 3"},
    {"a prompt on the line of a greeting without its line end", "HELLO VQSERVER - V 3" + kPrompt, "M", {"105"},
     true, false, "V 3"},
    {"a greeting line ended by CR LF", "HELLO VQSERVER - V 3\r\n" + kPrompt, "M", {"105"}, true, false, "V 3"},
    {"a greeting without a version", "HELLO VQSERVER\n" + kPrompt, "M", {"105"}, true, false, ""},
    {"a reply's own text never passes for another reply", "VQ> 135 User: VQ> 105 x\n" + kPrompt, "MM",
     {"135", "105"}},
    {"a reply right after a prompt counts", kPrompt + "VQ> 135 a\n" + kPrompt, "MMM", {"105", "135", "105"}},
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
    {"a greeting that never ends its line", "HELLO VQSERVER - V", "M", {"<none>"}, true, false, "<unset>"},
    {"a long code", "VQ> 12345 x\n", "M", {"12345"}},
    // A server that echoes nothing and ends no question's line: its next
    // question, or its answer, follows the last one on the same line.
    {"questions whose lines never end", "VQ> 101 Username: VQ> 102 Password: VQ> 103 Login successful\n" + kPrompt,
     "MSMSMM", {"101", "102", "103", "105"}},
    {"the answer on the line of the question it answers", "VQ> 102 Retype: VQ> 100 User added\n" + kPrompt,
     "MSbbM", {"102", "VQ> 100 User added\n", "<none>", "105"}},
    {"the answered question's line end is passed over with its text", "VQ> 102 Retype:\nUser added\n" + kPrompt,
     "MSbbM", {"102", "User added\n", "<none>", "105"}},
    {"a notice on the answered question's line", "VQ> 102 Password: VQ> 900 note\n" + kPrompt, "MSM",
     {"102", "105"}},
    {"the connection closes on the answered question's line", "VQ> 102 Pass", "MSM", {"102", "<none>"}},
    {"after the prompt a line sent passes over nothing", kPrompt + "stray text\n" + kPrompt, "MSbbM",
     {"105", "stray text\n", "<none>", "105"}},
    {"unanswered, a question's text is the next body line", "VQ> 102 Retype: VQ> 100 User added\n" + kPrompt,
     "MbM", {"102", "Retype: VQ> 100 User added\n", "105"}},
};

TEST(ReplyReaderTest, ReadsCodesAndBodyLinesWhereverTheReadsSplitTheStream) {
  for (const Case& c : kCases) {
    for (std::size_t pieceSize : {0, 1, 2, 3, 7}) {
      SCOPED_TRACE(std::string(c.what) + ", reads of " + std::to_string(pieceSize));
      ServerVersion::setDescription("<unset>");
      ReplyReader reader(piecesOf(c.stream, pieceSize));
      std::vector<std::string> results;
      for (char call : c.calls) {
        if (call == 'S') reader.lineSent();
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

// The codes a reader returns when it reads nothing but codes, and the codes
// the pool's recogniser finds (code 900 aside, which the reader skips), are
// the same for every stream of the table, however it is cut.
TEST(ReplyReaderTest, ThePoolsRecogniserFindsTheRepliesTheReaderFinds) {
  for (const Case& c : kCases) {
    for (std::size_t pieceSize : {0, 1, 3}) {
      SCOPED_TRACE(std::string(c.what) + ", reads of " + std::to_string(pieceSize));
      ReplyReader reader(piecesOf(c.stream, pieceSize));
      std::vector<std::string> read;
      while (std::optional<std::string> code = reader.shiftMessage()) read.push_back(*code);
      std::vector<std::string> found;
      ReplyScanner scanner;
      for (char byte : c.stream)
        if (std::optional<std::string> code = scanner.push(byte).code; code && *code != "900")
          found.push_back(*code);
      EXPECT_EQ(found, read);
    }
  }
}

// Skipping the quiet runs the scanner names finds what pushing every byte
// finds: the same heads and greetings, at the same places.
TEST(ReplyReaderTest, QuietRunsChangeNothing) {
  auto events = [](const std::string& stream, bool skip) {
    std::vector<std::string> found;
    ReplyScanner scanner;
    for (std::size_t at = 0; at < stream.size();) {
      if (skip) {
        const std::size_t quiet = scanner.quietPrefix(std::string_view(stream).substr(at));
        if (quiet > 0) {
          at += quiet;
          continue;
        }
      }
      ReplyScanner::Found f = scanner.push(stream[at]);
      if (f.code) found.push_back(std::to_string(at) + " code " + *f.code);
      if (f.greetingWord) found.push_back(std::to_string(at) + " hello");
      if (f.greeting) found.push_back(std::to_string(at) + " version " + *f.greeting);
      ++at;
    }
    return found;
  };
  std::vector<std::string> streams;
  for (const Case& c : kCases) streams.push_back(c.stream);
  streams.push_back("x HELLO VQSERVER - Version 3 VQ> 105 VVQ> 135 text VQ> 105 \nHHELLO VQSERVER\nVQ> 1x ");
  streams.push_back(std::string(3000, 'a') + "\nVQ> 500 ERROR: " + std::string(600, 'V') + "\nVQ> 105 ");
  for (const std::string& stream : streams) {
    SCOPED_TRACE(stream.substr(0, 60));
    EXPECT_EQ(events(stream, true), events(stream, false));
  }
  ReplyScanner scanner;
  EXPECT_EQ(scanner.quietPrefix("plain text\nVQ> "), 11u);
  EXPECT_EQ(scanner.quietPrefix("no end at all"), 13u);
  scanner.push('V');
  EXPECT_EQ(scanner.quietPrefix("Q> 105 "), 0u);  // a head may be growing
}

TEST(ReplyReaderTest, TheServersStateFollowsItsPromptsWhereverTheBytesAreCut) {
  using Phase = ServerState::Phase;
  struct StateCase {
    const char* what;
    std::string stream;
    Phase phase;
    bool questionAsked;
    // When set, a line is sent after the stream, and the server answers
    // with these bytes.
    std::optional<std::string> answer = std::nullopt;
  };
  const StateCase cases[] = {
      {"the greeting's prompt", "HELLO VQSERVER - V\n" + kPrompt, Phase::Ready, false},
      {"an answer that has not ended", "VQ> 135 User: a\nLevel: ", Phase::Busy, false},
      {"a prompt inside a reply's text", "VQ> 135 User: VQ> 105 x\n", Phase::Busy, false},
      {"a prompt after stray text", "\x1b[0mVQ> 105 ", Phase::Ready, false},
      {"a question whose line has not ended", "VQ> 309 Adding\nVQ> 102 Pass", Phase::Asking, false},
      {"a question asked", "VQ> 309 Adding\nVQ> 102 Password:\n", Phase::Asking, true},
      {"a refusal after the question", "VQ> 102 Password:\nVQ> 500 ERROR: x\n" + kPrompt, Phase::Ready, false},
      {"bye", "VQ> 999 Bye\n", Phase::Closed, false},
      {"nothing after bye counts", "VQ> 999 Bye\n" + kPrompt, Phase::Closed, false},
      // A server that echoes nothing and ends no question's line.
      {"the next question on the answered question's line", "VQ> 101 Username: ", Phase::Asking, false,
       "VQ> 102 Password: "},
      {"the prompt on the answered question's line", "VQ> 102 Password: ", Phase::Ready, false,
       "VQ> 103 Login successful\n" + kPrompt},
      {"the rest of the question's text after the answer", "VQ> 102 ", Phase::Busy, false, "Password:\nVQ> 103 ok\n"},
      {"a question asked after an answer", "VQ> 101 Username:\n", Phase::Asking, true, "VQ> 102 Password:\n"},
  };
  for (const StateCase& c : cases) {
    for (std::size_t pieceSize : {1, 2, 1000}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(pieceSize));
      ServerState state;
      for (std::size_t at = 0; at < c.stream.size(); at += pieceSize)
        state.see(std::string_view(c.stream).substr(at, pieceSize));
      if (c.answer) {
        state.lineSent();
        for (std::size_t at = 0; at < c.answer->size(); at += pieceSize)
          state.see(std::string_view(*c.answer).substr(at, pieceSize));
      }
      EXPECT_EQ(state.phase(), c.phase);
      EXPECT_EQ(state.questionAsked(), c.questionAsked);
    }
  }
  ServerState state;
  state.see(kPrompt);
  state.lineSent();
  EXPECT_EQ(state.phase(), Phase::Busy);
}

std::string eventsOf(const ReplyScanner::Found& found) {
  return found.code.value_or("") + (found.greetingWord ? "+hello" : "") +
         (found.greeting ? "+version=" + *found.greeting : "");
}

// The pool hands the server's output on up to each change of the server's
// phase and passes over the bytes that cannot change it: it must cut the
// stream at the same bytes as a look at every byte does, and know a
// question asked at the same moments, wherever the reads end. The bytes
// the recogniser calls quiet indeed find nothing: heads, the greeting and
// its version come out at the same bytes.
TEST(ReplyReaderTest, PassingOverQuietBytesCutsTheStreamWhereEveryByteWould) {
  std::vector<std::string> streams;
  for (const Case& c : kCases) streams.push_back(c.stream);
  streams.push_back("Session ID   Host  Status\n----------   ----  ------\nVVQ> 1 HELLO Vera Hugo\n" + kPrompt +
                    "VQ> 309 Adding Hanna\nHome: /home/v\nVQ> 102 Password:\nVQ> 500 ERROR: x\nHVQ> 105 VQ> 999 Bye\n");
  streams.push_back("VQ> 101 Username:\n" + kPrompt + "HELLO VQSERVER - V 1\nVQ> 135 VQ> 105\nVQ> 105 ");
  for (const std::string& stream : streams) {
    for (std::size_t pieceSize : {1, 3, 64, 100000}) {
      SCOPED_TRACE(stream + ", reads of " + std::to_string(pieceSize));
      ServerState everyByte, passing;
      std::vector<std::size_t> cutsOfEveryByte, cutsOfPassing;
      for (std::size_t start = 0; start < stream.size(); start += pieceSize) {
        const std::string_view piece = std::string_view(stream).substr(start, pieceSize);
        for (std::size_t at = 0; at < piece.size(); ++at)
          if (everyByte.push(piece[at])) cutsOfEveryByte.push_back(start + at);
        for (std::size_t at = 0; at < piece.size(); ++at) {
          at += passing.passQuiet(piece.substr(at));
          if (at == piece.size()) break;
          if (passing.push(piece[at])) cutsOfPassing.push_back(start + at);
        }
        ASSERT_EQ(passing.phase(), everyByte.phase()) << "after byte " << start + piece.size();
        ASSERT_EQ(passing.questionAsked(), everyByte.questionAsked()) << "after byte " << start + piece.size();
      }
      EXPECT_EQ(cutsOfPassing, cutsOfEveryByte);

      ReplyScanner everyByteScanner, passingScanner;
      std::vector<std::string> eventsOfEveryByte, eventsOfPassing;
      for (std::size_t start = 0; start < stream.size(); start += pieceSize) {
        const std::string_view piece = std::string_view(stream).substr(start, pieceSize);
        for (std::size_t at = 0; at < piece.size(); ++at)
          if (std::string events = eventsOf(everyByteScanner.push(piece[at])); !events.empty())
            eventsOfEveryByte.push_back(std::to_string(start + at) + ":" + events);
        for (std::size_t at = 0; at < piece.size(); ++at) {
          at += passingScanner.quietPrefix(piece.substr(at));
          if (at == piece.size()) break;
          if (std::string events = eventsOf(passingScanner.push(piece[at])); !events.empty())
            eventsOfPassing.push_back(std::to_string(start + at) + ":" + events);
        }
      }
      EXPECT_EQ(eventsOfPassing, eventsOfEveryByte);
    }
  }
}

std::size_t loggedBytes = 0;
void countLog(const std::string&, const std::string& text) { loggedBytes += text.size(); }

// A statistics image comes as one line of Base64 of a few hundred
// kilobytes; a line of 16 MB read in pieces of 512 bytes, at DEBUG, comes
// out whole, and the log does not repeat the growing buffer on every read.
TEST(ReplyReaderTest, AVeryLongLineIsReadWholeWithABoundedLog) {
  const std::string line(16 << 20, 'A');
  CONFIG.define("SessionLogLevel", "DEBUG");
  VIVerezidLog::setSink(countLog);
  loggedBytes = 0;
  ReplyReader reader(piecesOf("VQ> 310 Image\n" + line + "\n" + kPrompt, 512));
  EXPECT_EQ(reader.shiftMessage(), "310");
  EXPECT_EQ(reader.shiftBodyLine(BodyEnd::PromptOnly), "Image\n");
  EXPECT_EQ(reader.shiftBodyLine(BodyEnd::PromptOnly), line + "\n");
  EXPECT_EQ(reader.shiftBodyLine(BodyEnd::PromptOnly), std::nullopt);
  EXPECT_EQ(reader.shiftMessage(), "105");
  VIVerezidLog::setSink(nullptr);
  CONFIG.remove("SessionLogLevel");
  // Each look at the buffer logs a bounded part of it.
  EXPECT_GT(loggedBytes, 0u);
  EXPECT_LT(loggedBytes, line.size());
}

}  // namespace
