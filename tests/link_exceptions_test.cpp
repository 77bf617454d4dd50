/*
 * Checks the VQCommander exception classes, how received bytes are rendered for the log, and which
 * server hosts may reach the ssh client. For each exception, the expected text from toString and
 * what(), the message number, the reply text and the expected number are compared. The exceptions
 * must also be catchable as Exception::Base, and notify must print the text followed by an
 * indented trace. Two tables map raw received text to its line-by-line rendering and host strings
 * to accepted or refused.
 */
#include <gtest/gtest.h>

#include "link/Exception/VQCommanderExceptions.h"
#include "link/ServerHost.h"
#include "link/VQCommander.h"

namespace {

namespace VQE = Exception::VQCommander;

// make returns a VQE::Base by value, so each derived exception is copied into its base. The
// expected texts still name the derived class, so that text must be kept as data of the base.
struct ExceptionCase {
  const char* name;
  std::function<VQE::Base()> make;
  std::string text;
  int number;
  std::string replyText;
  int expected;
};

TEST(TransportExceptions, TextsAndFieldsOfEveryClass) {
  // A number of 0 is reported as 500, e.g. SequenceError(0, "t", 105) gives 500. Error always
  // gives 500, ConnectionBusy() defaults to 5000 with empty text, and Base with its own text
  // returns it unchanged.
  const ExceptionCase cases[] = {
      {"error with one letter", [] { return VQE::Error("x"); },
       "Exception::VQCommander::Error: Error: x\n", 500, "", 0},
      {"busy of the attach",
       [] { return VQE::ConnectionBusy(5000, "Connection is used by another process"); },
       "Error 5000: connection not available, Connection is used by another process \n", 5000,
       "Connection is used by another process", 0},
      {"busy with defaults", [] { return VQE::ConnectionBusy(); },
       "Error 5000: connection not available,  \n", 5000, "", 0},
      {"sequence error", [] { return VQE::SequenceError(404, "no such user", 103); },
       "Exception::VQCommander::SequenceError: Received unexpected message 404 from VQ server "
       "'no such user' when expecting 103\n",
       404, "no such user", 103},
      {"sequence error with number 0", [] { return VQE::SequenceError(0, "t", 105); },
       "Exception::VQCommander::SequenceError: Received unexpected message 500 from VQ server 't' "
       "when expecting 105\n",
       500, "t", 105},
      {"base without text", [] { return VQE::Base(0, "bad", 105); },
       "Error received message num 500: bad when expecting: 105\n", 500, "bad", 105},
      {"base with text", [] { return VQE::Base(593, "r", 0, "own text"); }, "own text", 593, "r", 0},
  };
  for (const ExceptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    VQE::Base e = c.make();
    EXPECT_EQ(e.toString(), c.text);
    EXPECT_EQ(std::string(e.what()), c.text);
    EXPECT_EQ(e.getMessageNum(), c.number);
    EXPECT_EQ(e.getMessageText(), c.replyText);
    EXPECT_EQ(e.getExpectedMessageNum(), c.expected);
  }
}

TEST(TransportExceptions, EveryClassIsCaughtAsTheCommonBaseAndKeepsItsOwnValues) {
  VQE::SequenceError first(301, "one", 105);
  VQE::Error second("two");
  EXPECT_EQ(first.getMessageNum(), 301);
  EXPECT_EQ(first.getMessageText(), "one");
  EXPECT_EQ(second.getMessageNum(), 500);
  // Returns true only when a handler for Exception::Base catches the throw; catch (...) takes any
  // other type, which yields false instead of ending the test.
  auto catchesAsBase = [](auto raise) {
    try {
      raise();
    } catch (const Exception::Base&) {
      return true;
    } catch (...) {
    }
    return false;
  };
  EXPECT_TRUE(catchesAsBase([] { throw VQE::Error("e"); }));
  EXPECT_TRUE(catchesAsBase([] { throw VQE::ConnectionBusy(); }));
  EXPECT_TRUE(catchesAsBase([] { throw VQE::SequenceError(); }));
}

TEST(TransportExceptions, NotifyWritesTheTextAndTheIndentedTrace) {
  VQE::Error e("gone");
  testing::internal::CaptureStdout();
  e.notify();
  std::string out = testing::internal::GetCapturedStdout();
  // rfind at position 0 checks only the prefix: the text, an empty line, then a trace indented by
  // four spaces, whose content is not compared.
  EXPECT_EQ(out.rfind("Exception: Exception::VQCommander::Error: Error: gone\n\n    ", 0), 0u) << out;
}

TEST(LogRendering, ReceivedBytesAreShownLineByLine) {
  // Each line becomes its own indented bracketed entry, with its newline kept and shown as \n.
  // Empty input gives one empty entry, and a trailing newline adds no empty last entry.
  const std::pair<std::string, std::string> cases[] = {
      {"", "\n    []"},
      {"abc", "\n    [abc]"},
      {"a\nb", "\n    [a\\n]\n    [b]"},
      {"a\n", "\n    [a\\n]"},
      {"VQ> 103 ok\nVQ> 105 ", "\n    [VQ> 103 ok\\n]\n    [VQ> 105 ]"},
      {"\n\n", "\n    [\\n]\n    [\\n]"},
  };
  for (const auto& [text, rendering] : cases) EXPECT_EQ(VQCommander::sDumpBuffer(text), rendering) << text;
}

TEST(ServerHostCheck, OnlyHostNamesAndAddressesReachTheSshClient) {
  // Refused are a leading '-', the empty string, spaces, ';', an empty label, a label ending in
  // '-', a newline and '/'.
  const std::pair<const char*, bool> cases[] = {
      {"localhost", true},        {"vq.example.com", true}, {"10.0.0.1", true},
      {"a-b.example", true},      {"x", true},              {"-oProxyCommand=sh", false},
      {"-x", false},              {"", false},              {"a b", false},
      {"host;rm", false},         {"a..b", false},          {"-1.2.3.4", false},
      {"a-.example", false},      {"host\n", false},        {"/tmp/x", false},
  };
  for (const auto& [host, accepted] : cases) EXPECT_EQ(ServerHost::isAcceptable(host), accepted) << host;
}

}  // namespace
