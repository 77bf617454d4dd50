// How the user and node pages judge a server operation's outcome, and the
// server phrases they look for.
#include <gtest/gtest.h>

#include "pages/OperationResult.h"

namespace {

using Pages::OperationResult;
using ServerOperation::Outcome;
using ServerOperation::Refusal;

Outcome outcome(int status, const char* reply, Refusal refused = Refusal::None) {
  Outcome o;
  o.status = status;
  o.reply = reply;
  o.refused = refused;
  return o;
}

// The rows fix the rule. Status 0 fails whatever the reply says. With status 1, a reply with a
// code such as 500, or with the word error in any letter case, fails. An empty reply, or one that
// is just "0", is NoReply rather than Done. A LineTooLong refusal keeps its own result, while an
// InvalidValue refusal is an ordinary failure.
TEST(OperationResult, TheFailureRuleTheWordErrorAndSilence) {
  struct Case {
    const char* what;
    Outcome outcome;
    OperationResult result;
  };
  const Case cases[] = {
      {"a reply of success", outcome(1, "VQ> 100 User 'x' added\n"), OperationResult::Done},
      {"a 5xx reply without the word error", outcome(1, "VQ> 500 Permission denied\n"), OperationResult::Failed},
      {"an ERROR: reply of another code", outcome(1, "VQ> 124 ERROR: no such profile\n"), OperationResult::Failed},
      {"the word error in any case", outcome(1, "VQ> 100 Error while adding\n"), OperationResult::Failed},
      {"a sequence that stopped", outcome(0, ""), OperationResult::Failed},
      {"nothing said", outcome(1, ""), OperationResult::NoReply},
      {"\"0\" said", outcome(1, "0"), OperationResult::NoReply},
      {"a line too long to send", outcome(0, "", Refusal::LineTooLong), OperationResult::LineTooLong},
      {"a value that cannot be sent", outcome(0, "", Refusal::InvalidValue), OperationResult::Failed},
  };
  for (const Case& c : cases) {
    // Each row is traced by its description, so a failing expectation names the case rather than
    // only the loop.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Pages::resultOf(c.outcome), c.result);
  }
}

// holdsPhrase wants head, then any text without a line break, then tail, on one line. The middle
// may be empty: the two spaces in "Node:  is already running" match. A single space fails, because
// head and tail cannot share it. A later line can hold the phrase even if an earlier one starts
// it. An empty tail accepts whatever follows the head. The head is matched with its letter case,
// so "cannot found node:" does not hold.
TEST(OperationResult, PhrasesStandOnOneLine) {
  struct Case {
    const char* text;
    const char* head;
    const char* tail;
    bool holds;
  };
  const Case cases[] = {
      {"VQ> 500 ERROR: Node: n1:4000 is already running\n", "Node: ", " is already running", true},
      {"Node:  is already running", "Node: ", " is already running", true},
      {"Node: is already running", "Node: ", " is already running", false},
      {"Node: n1\n is already running", "Node: ", " is already running", false},
      {"x Node: a\nNode: b is already running", "Node: ", " is already running", true},
      {"VQ> 500 ERROR: Port: 99999 is not valid", "Port: ", " is not valid", true},
      {"VQ> 500 ERROR: Cannot found node: x", "Cannot found node:", "", true},
      {"cannot found node:", "Cannot found node:", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Pages::holdsPhrase(c.text, c.head, c.tail), c.holds);
  }
}

}  // namespace
