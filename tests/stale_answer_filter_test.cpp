// The pool's filter that keeps the rest of one request's answer from the
// next request, fed with fixed byte streams in several reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/StaleAnswerFilter.h"

namespace {

// One event of a connection's life: a request attaches ("first" for the
// first one), a line goes to the server ("sent"), or the server's bytes
// arrive (any other text, relayed through the filter).
using Events = std::vector<std::string>;

TEST(StaleAnswerFilterTest, PassesOnlyWhatAnswersTheAttachedRequest) {
  struct Case {
    const char* what;
    Events events;
    std::string passed;  // what the filter let through, in all
    bool answered;       // at the end
  };
  const Case cases[] = {
      {"the first request reads the greeting", {"first", "HELLO VQSERVER - Version 3\n", "VQ> 10", "5 "},
       "HELLO VQSERVER - Version 3\nVQ> 105 ", true},
      {"a request that read its whole answer leaves nothing to drop",
       {"first", "HELLO VQSERVER - V\nVQ> 105 ", "sent", "VQ> 135 User: a\nLevel: admin\nVQ> 105 ", "attach",
        "sent", "VQ> 105 "},
       "HELLO VQSERVER - V\nVQ> 105 VQ> 135 User: a\nLevel: admin\nVQ> 105 VQ> 105 ", true},
      {"a request that left before its prompt: the rest goes, split prompt included",
       {"first", "VQ> 105 ", "sent", "VQ> 104 Node list\nNode", "attach", "sent", " Status\n--\nn1 ok\nVQ",
        "> 105", " VQ> 135 User: a\n", "VQ> 105 "},
       "VQ> 105 VQ> 104 Node list\nNodeVQ> 135 User: a\nVQ> 105 ", true},
      {"the prompt that ended the dropped answer is not the new request's",
       {"first", "VQ> 105 ", "sent", "VQ> 100 ok\n", "attach", "sent", "VQ> 105 "}, "VQ> 105 VQ> 100 ok\n",
       false},
      {"a prompt answer right after a prompt counts",
       {"first", "VQ> 105 ", "sent", "VQ> 105 ", "sent", "VQ> 105 ", "attach", "sent", "VQ> 500 ERROR: x\nVQ> 105 "},
       "VQ> 105 VQ> 105 VQ> 105 VQ> 500 ERROR: x\nVQ> 105 ", true},
      {"a dialogue prompt owes the rest of the answer",
       {"first", "VQ> 105 ", "sent", "VQ> 309 Adding\nVQ> 102 Password:\n", "attach", "sent",
        "VQ> 102 Retype password:\n", "sent", "VQ> 500 ERROR: passwords do not match\nVQ> 105 ", "sent", "VQ> 105 "},
       "VQ> 105 VQ> 309 Adding\nVQ> 102 Password:\nVQ> 105 ", true},
      {"text that only holds a prompt inside a line is no prompt",
       {"first", "VQ> 105 ", "sent", "log: VQ> 105 seen\n", "attach", "sent", "more\nVQ> 105 VQ> 135 x\nVQ> 105 "},
       "VQ> 105 log: VQ> 105 seen\nVQ> 135 x\nVQ> 105 ", true},
      {"bye ends an answer", {"first", "VQ> 105 ", "sent", "VQ> 999 Bye\n"}, "VQ> 105 VQ> 999 Bye\n", true},
      {"a line sent and unanswered", {"first", "VQ> 105 ", "sent"}, "VQ> 105 ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StaleAnswerFilter filter;
    std::string passed;
    for (const std::string& event : c.events) {
      if (event == "first" || event == "attach")
        filter.clientAttached(event == "first");
      else if (event == "sent")
        filter.lineSent();
      else
        passed += filter.pass(event);
    }
    EXPECT_EQ(passed, c.passed);
    EXPECT_EQ(filter.answered(), c.answered);
    EXPECT_FALSE(filter.dropping());
  }
}

}  // namespace
