// The command layer's exception family: texts, reply numbers and texts.
#include <gtest/gtest.h>

#include <functional>

#include "commands/Exception/VQServerCommanderExceptions.h"

namespace {

namespace E = Exception::VQServerCommander;

// Each case throws one exception and catches it through the common Exception::Base. It then checks
// that the caught object is really the VQServerCommander Base type before comparing its rendered
// text, reply number and reply text.
TEST(ServerCommanderExceptionsTest, TextsNumbersAndReplyTexts) {
  struct Case {
    const char* what;
    std::function<void()> raise;
    std::string text;
    int number;
    std::string replyText;
  };
  // The cases show several defaults. A number of 0 and a missing number both become 500. An own
  // text replaces the whole "Error received message num" form. ConnectionBad and ConnectionBusy
  // default to 5000 and add a space after the reply text.
  const Case cases[] = {
      {"base without arguments", [] { throw E::Base(); }, "Error received message num 500: \n", 500, ""},
      {"base with number 0", [] { throw E::Base(0, "late"); }, "Error received message num 500: late\n", 500,
       "late"},
      {"base with a text", [] { throw E::Base(404, "gone", "own text"); }, "own text", 404, "gone"},
      {"general", [] { throw E::General("Error, undefined command 'x'. "); },
       "Exception::VQCommander::General: Error, undefined command 'x'. \n", 500, ""},
      {"general without text", [] { throw E::General(); }, "Exception::VQCommander::General: \n", 500, ""},
      {"bad", [] { throw E::ConnectionBad(5000, "connection pipe '12' is bad: "); },
       "Error 5000: connection pipe '12' is bad:  \n", 5000, "connection pipe '12' is bad: "},
      {"bad without arguments", [] { throw E::ConnectionBad(); }, "Error 5000:  \n", 5000, ""},
      {"busy without arguments", [] { throw E::ConnectionBusy(); },
       "Exception::VQServerCommander::ConnectionBusy: connection not available,  \n", 5000, ""},
      {"busy, all connections",
       [] { throw E::ConnectionBusy(5000, "all connections are busy, reached the maximum connection number "); },
       "Exception::VQServerCommander::ConnectionBusy: connection not available, all connections are busy, "
       "reached the maximum connection number  \n",
       5000, "all connections are busy, reached the maximum connection number "},
  };
  for (const Case& c : cases) {
    // The trace names the failing case, since every case runs in the same test body.
    SCOPED_TRACE(c.what);
    try {
      c.raise();
      // Reached only when raise returns without throwing.
      ADD_FAILURE() << "nothing raised";
    } catch (const Exception::Base& general) {
      const auto* e = dynamic_cast<const E::Base*>(&general);
      // On a failed cast, ASSERT leaves the whole test body, so the remaining cases are skipped
      // rather than reading through a null pointer.
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->toString(), c.text);
      EXPECT_EQ(e->getMessageNum(), c.number);
      EXPECT_EQ(e->getMessageText(), c.replyText);
    }
  }
}

}  // namespace
