// The general exception classes: string forms, raise location, catching by class.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <version>

#include "startup/Exception/Exceptions.h"

namespace probe {

// Stands for a class of the server-layer families, which derive from Base.
class FamilyMember : public Exception::Base {
 public:
  using Exception::Base::Base;
};

int raiseLine = 0;

[[noreturn]] void loadPage(const std::string& page) {
  raiseLine = __LINE__ + 1;
  throw Exception::Error("unknown http page parameter: " + page);
}

}  // namespace probe

namespace {

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(Exceptions, StringForms) {
  const int here = __LINE__ + 1;
  Exception::Plain plainNoBreak("cannot fork: Resource temporarily unavailable"), plainEmpty("");
  const std::string at = std::string(" at ") + __FILE__ + " line " + std::to_string(here) + ".\n";
  struct Case {
    std::string form, expected;
  } cases[] = {
      {Exception::Error("Cannot connect: disk full").toString(), "Cannot connect: disk full"},
      {Exception::Error("").toString(), "Died"},
      {Exception::Base("").toString(), "Died"},
      {Exception::TimeOut("late").toString(), "late"},
      {probe::FamilyMember("pipe gone").toString(), "pipe gone"},
      {Exception::Plain("refused\n").toString(), "refused\n"},
      {plainNoBreak.toString(), "cannot fork: Resource temporarily unavailable" + at},
      {plainEmpty.toString(), "Died" + at},
      {Exception::Error("shown").what(), "shown"},
      {plainNoBreak.what(), "cannot fork: Resource temporarily unavailable" + at},
  };
  for (const Case& c : cases) EXPECT_EQ(c.form, c.expected);
}

TEST(Exceptions, RecordWhereAndByWhomTheyWereRaised) {
  try {
    probe::loadPage("x");
    FAIL() << "nothing raised";
  } catch (const Exception::Error& e) {
#ifdef __cpp_lib_source_location
    const std::string raiser = "probe::loadPage";
#else
    const std::string raiser = "loadPage";  // the compiler's builtins give no scope
#endif
    EXPECT_EQ(e.toString(), "unknown http page parameter: x");
    EXPECT_EQ(e.csub(), raiser);
    EXPECT_TRUE(endsWith(e.file(), "exceptions_test.cpp")) << e.file();
    EXPECT_EQ(e.line(), static_cast<unsigned>(probe::raiseLine));
    const std::string head = "unknown http page parameter: x at " + e.file() + " line " +
                             std::to_string(probe::raiseLine) + "\n";
    EXPECT_EQ(e.stacktrace().substr(0, head.size()), head);

    testing::internal::CaptureStdout();
    EXPECT_TRUE(e.notify());
    const std::string notice = testing::internal::GetCapturedStdout();
    EXPECT_EQ(notice, "Exception::Error: unknown http page parameter: x " + raiser + "\n" +
                          e.stacktrace());
  }
}

TEST(Exceptions, CatchClausesTakeTheirClassAndItsSubclassesOnly) {
  // Which clause takes each raise: catch (Base), catch (Error), catch
  // (TimeOut), or only catch (Common), the otherwise clause.
  struct Case {
    const char* raised;
    std::function<void()> raise;
    const char* takenBy;
  } cases[] = {
      {"Base", [] { throw Exception::Base("b"); }, "Base"},
      {"family member", [] { throw probe::FamilyMember("f"); }, "Base"},
      {"Error", [] { throw Exception::Error("e"); }, "Error"},
      {"TimeOut", [] { throw Exception::TimeOut("t"); }, "TimeOut"},
      {"plain failure", [] { throw Exception::Plain("p"); }, "Common"},
  };
  for (const Case& c : cases) {
    std::string takenBy;
    try {
      try {
        c.raise();
      } catch (const Exception::Base&) {
        takenBy = "Base";
      } catch (const Exception::Error&) {
        takenBy = "Error";
      } catch (const Exception::TimeOut&) {
        takenBy = "TimeOut";
      }
    } catch (const Exception::Common&) {
      takenBy = "Common";
    }
    EXPECT_EQ(takenBy, c.takenBy) << c.raised;
  }
}

}  // namespace
