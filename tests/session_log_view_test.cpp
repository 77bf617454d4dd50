// A session's log and statistics texts as the detail page renders them.
#include <gtest/gtest.h>

#include <string>

#include "pages/SessionLogView.h"
#include "pages/SessionRows.h"

namespace {

// The helpers rebuild the renderer's markup: td is one statistics cell, always 100 wide; row wraps
// cells in a borderless one-row table; line is a plain log line, which is a row with a single cell
// of no width.
std::string td(const std::string& text) { return "<td width=\"100\">" + text + "</td>"; }
std::string row(const std::string& cells) { return "<table border=\"0\"><tr>" + cells + "</tr></table>"; }
std::string line(const std::string& text) { return row("<td>" + text + "</td>"); }

// The first line carries the marker. The heading's first field splits at its space, so the heading
// gives five cells, while each figure row has four; the cases below show where the renderer puts
// the missing cell.
const std::string kStatistics =
    "VQ> 136 Partial statistics of session a1\n"
    "Request Total\tCached\tBytes in\tBytes out\n"
    "#  Images 42\t7 KB\t1 KB\n"
    "total 50\t9\t2 KB\n";

// Each case renders text for one server version and must match the markup exactly. The marker line
// keeps what follows "VQ> 136", leading space included. In 3.5.0-4 only the "#" row of kStatistics
// gets a blank third cell, and its total row stays at four cells. In 1.5.0-91 both rows get N/A
// there.
TEST(SessionLogViewTest, RendersEachKindOfLine) {
  struct Case {
    const char* what;
    std::string text;
    std::string version;
    std::string html;
  } cases[] = {
      {"without the marker the first line goes", "first\nsecond line\n", "3.5.0-4", line("second line")},
      {"with two markers only what lies between them", "noise\nVQ> 136 Session log\nline a\nVQ> 136 more\nline b\n",
       "3.5.0-4", line(" Session log") + line("line a")},
      {"empty lines inside stay, those at the end go", "VQ> 136 t\n\nlast\n\n\n", "3.5.0-4",
       line(" t") + row("") + line("last")},
      {"text is escaped", "VQ> 136 <b>log</b>\nuser \"x\" & 'y'\n", "3.5.0-4",
       line(" &lt;b&gt;log&lt;/b&gt;") + line("user &quot;x&quot; &amp; &#39;y&#39;")},
      {"statistics: headings, figures with a blank for the missing cell", kStatistics, "3.5.0-4",
       line(" Partial statistics of session a1") +
           row(td("Request") + td("Total") + td("Cached") + td("Bytes in") + td("Bytes out")) +
           row(td("# Images") + td("42") + "<td width=\"100\">&nbsp;</td>" + td("7 KB") + td("1 KB")) +
           row(td("total") + td("50") + td("9") + td("2 KB"))},
      {"statistics of version 1.5.0-91 mark the missing cell N/A", kStatistics, "1.5.0-91",
       line(" Partial statistics of session a1") +
           row(td("Request") + td("Total") + td("Cached") + td("Bytes in") + td("Bytes out")) +
           row(td("# Images") + td("42") + td("N/A") + td("7 KB") + td("1 KB")) +
           row(td("total") + td("50") + td("N/A") + td("9") + td("2 KB"))},
      {"a figure row as wide as its heading shows nothing",
       "VQ> 136 s\nRequest Total\tCached\tBytes\n#  Images 42\t7\t8\n", "3.5.0-4",
       line(" s") + row(td("Request") + td("Total") + td("Cached") + td("Bytes")) + row("")},
      {"a figure row before any heading", "VQ> 136 s\ntotal 5\t6 KB\n", "3.5.0-4",
       line(" s") + row(td("total") + td("5") + "<td width=\"100\">&nbsp;</td>" + td("6 KB"))},
      {"dashes are a heading; other tab rows show nothing", "VQ> 136 s\n---\t---\n\tx\ty\nplain\tcells\n",
       "3.5.0-4", line(" s") + row(td("---") + td("---") + td("---")) + row("") + row("")},
      {"cells are escaped", "VQ> 136 s\n#  A<b> 1\t<i>\t&\n", "3.5.0-4",
       line(" s") + row(td("# A&lt;b&gt;") + td("1") + td("&lt;i&gt;") + td("&amp;"))},
      {"no text", "", "3.5.0-4", ""},
  };
  // The case's label is streamed into any failure, so a mismatch names the case that produced it.
  for (const Case& c : cases) EXPECT_EQ(Pages::renderSessionLog(c.text, c.version), c.html) << c.what;
}

// Statuses map to icons by exact, case-sensitive text: "running" in lower case, the annotated
// "Suspended (?)" and the empty string all get session.gif.
TEST(SessionLogViewTest, StatusIcons) {
  struct {
    const char* status;
    const char* icon;
  } cases[] = {
      {"Initial", "session_started.gif"},     {"Starting", "session_started.gif"},
      {"Connecting", "session_started.gif"},  {"Reconnecting", "session_started.gif"},
      {"Reconnected", "session.gif"},         {"Connected", "session.gif"},
      {"Running", "session.gif"},             {"Suspending", "session_suspended.gif"},
      {"Suspended", "session_suspended.gif"}, {"Terminating", "session_terminated.gif"},
      {"Terminated", "session_terminated.gif"}, {"Finished", "session_finished.gif"},
      {"Exited", "session_finished.gif"},     {"Failed", "session_failed.gif"},
      {"Error", "session_failed.gif"},        {"Suspended (?)", "session.gif"},
      {"running", "session.gif"},             {"", "session.gif"},
  };
  // The status is streamed into the failure message, so a wrong icon names the status that
  // produced it.
  for (const auto& c : cases) EXPECT_EQ(Actions::getSessionImageByStatus(c.status), c.icon) << c.status;
}

}  // namespace
