/*
 * Exercises the template engine, first on text and then on files. Most tests call fill, which
 * parses text with TemplateFile::fromText, lets a callback set values on a PageTemplate and
 * returns the page's output. Those tests cover variables, escapes, the truth rule of conditions,
 * loops that see outer values, malformed tags, unbalanced blocks and the nesting limit. The
 * TemplateFiles fixture writes files into a TestTree's template folder to test includes, missing
 * files, the per-process parse cache and the order in which folders are searched. Its teardown
 * empties that cache, since a loaded file stays cached for the whole process.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "startup/Exception/Exceptions.h"
#include "tests/support/CgiRunner.h"
#include "web/PageTemplate.h"
#include "web/TemplateEscape.h"
#include "web/TemplateFile.h"

namespace {

using Web::PageTemplate;
using Web::TemplateFile;
using Web::TemplateLoop;
using Web::TemplateValues;

// Parses the text under the name test.tmpl, which is the name that parse failures would quote,
// then hands the page itself to setUp as its values and returns what it prints.
std::string fill(const std::string& text, const std::function<void(TemplateValues&)>& setUp) {
  PageTemplate page(TemplateFile::fromText(text, "test.tmpl"));
  setUp(page);
  return page.output();
}

// Builds one loop row from name/value pairs. Later pairs overwrite earlier ones with the same
// name, without regard to case, as the Variables cases show.
TemplateValues row(std::initializer_list<std::pair<const char*, const char*>> fields) {
  TemplateValues values;
  for (const auto& [name, value] : fields) values.set(name, value);
  return values;
}

// One table-driven case: what is streamed on failure so the failing case can be told apart, and
// expected is the whole output of filling text after setUp has run.
struct FillCase {
  const char* what;
  const char* text;
  std::function<void(TemplateValues&)> setUp;
  const char* expected;
};

// The DEFAULT cases fix the rule: DEFAULT is used for an absent name or a name set with setNone,
// but not for a name set to the empty text.
TEST(TemplateEngine, Variables) {
  const FillCase cases[] = {
      {"names match without regard to case", "<TMPL_VAR NAME=userName>|<tmpl_var name=USERNAME>",
       [](TemplateValues& v) { v.set("USERname", "ann"); }, "ann|ann"},
      {"short form", "[<TMPL_VAR x>]", [](TemplateValues& v) { v.set("x", "1"); }, "[1]"},
      {"quoted name and blanks around =", "[<TMPL_VAR NAME = \"time.now\">]",
       [](TemplateValues& v) { v.set("time.now", "t"); }, "[t]"},
      {"a name nobody set prints nothing", "[<TMPL_VAR NAME=missing>]", [](TemplateValues&) {}, "[]"},
      {"a name the file does not use is ignored", "ok", [](TemplateValues& v) { v.set("unused", "x"); }, "ok"},
      {"the last setting wins", "<TMPL_VAR a>", [](TemplateValues& v) { v.set("a", "1"); v.set("A", "2"); }, "2"},
      {"a number", "<TMPL_VAR n>", [](TemplateValues& v) { v.set("n", 42); }, "42"},
      {"no value prints nothing", "[<TMPL_VAR a>]", [](TemplateValues& v) { v.setNone("a"); }, "[]"},
      {"DEFAULT for an absent name", "[<TMPL_VAR NAME=a DEFAULT=none>]", [](TemplateValues&) {}, "[none]"},
      {"DEFAULT for no value", "[<TMPL_VAR NAME=a DEFAULT='n/a'>]", [](TemplateValues& v) { v.setNone("a"); },
       "[n/a]"},
      {"no DEFAULT for the empty text", "[<TMPL_VAR NAME=a DEFAULT=x>]", [](TemplateValues& v) { v.set("a", ""); },
       "[]"},
      {"a loop name prints nothing", "[<TMPL_VAR l>]", [](TemplateValues& v) { v.setLoop("l", {row({})}); }, "[]"},
      {"tags across lines", "<TMPL_VAR\n  NAME=a\n  ESCAPE=NONE\n>", [](TemplateValues& v) { v.set("a", "<b>"); },
       "<b>"},
  };
  for (const auto& c : cases) EXPECT_EQ(fill(c.text, c.setUp), c.expected) << c.what;
}

// The nasty text holds every character that some escape rewrites, plus a backslash, CR LF, three
// multi-byte sequences, a slash and a blank. Each case shows which of them that mode touches.
TEST(TemplateEngine, Escapes) {
  const std::string nasty = "a&b<c>d\"e'f\\g\r\nh\xE2\x80\xA8i\xE2\x80\xA9j\xE2\x80\xA0k/ l";
  struct {
    const char* tag;
    std::string expected;
  } cases[] = {
      {"<TMPL_VAR v>", "a&amp;b&lt;c&gt;d&quot;e&#39;f\\g\r\nh\xE2\x80\xA8i\xE2\x80\xA9j\xE2\x80\xA0k/ l"},
      {"<TMPL_VAR NAME=v ESCAPE=html>", "a&amp;b&lt;c&gt;d&quot;e&#39;f\\g\r\nh\xE2\x80\xA8i\xE2\x80\xA9j\xE2\x80\xA0k/ l"},
      {"<TMPL_VAR NAME=v ESCAPE=NONE>", nasty},
      {"<TMPL_VAR NAME=v ESCAPE=JS>",
       "a\\x26b\\x3cc\\x3ed\\x22e\\x27f\\\\g\\r\\nh\\u2028i\\u2029j\xE2\x80\xA0k/ l"},
      {"<TMPL_VAR NAME=v ESCAPE=URL>",
       "a%26b%3Cc%3Ed%22e%27f%5Cg%0D%0Ah%E2%80%A8i%E2%80%A9j%E2%80%A0k%2F%20l"},
  };
  for (const auto& c : cases) EXPECT_EQ(fill(c.tag, [&](TemplateValues& v) { v.set("v", nasty); }), c.expected) << c.tag;
  // The unreserved characters letters, digits and -._~ pass through urlEncode unchanged.
  EXPECT_EQ(Web::urlEncode("AZaz09-._~"), "AZaz09-._~");
  // A lone lead byte at the end of the text is left alone.
  EXPECT_EQ(Web::jsEscape("x\xE2\x80"), "x\xE2\x80");
}

// False means absent, no value, the empty text, "0", the number 0 or an empty loop. Any other text
// is true, even "00" or a blank, and so is a loop with rows.
TEST(TemplateEngine, ConditionsFollowTheTruthRule) {
  struct {
    const char* what;
    std::function<void(TemplateValues&)> setUp;
    bool truth;
  } cases[] = {
      {"absent", [](TemplateValues&) {}, false},
      {"no value", [](TemplateValues& v) { v.setNone("flag"); }, false},
      {"empty text", [](TemplateValues& v) { v.set("flag", ""); }, false},
      {"zero", [](TemplateValues& v) { v.set("flag", "0"); }, false},
      {"number zero", [](TemplateValues& v) { v.set("flag", 0); }, false},
      {"double zero", [](TemplateValues& v) { v.set("flag", "00"); }, true},
      {"a blank", [](TemplateValues& v) { v.set("flag", " "); }, true},
      {"one", [](TemplateValues& v) { v.set("FLAG", "1"); }, true},
      {"a word", [](TemplateValues& v) { v.set("flag", "no"); }, true},
      {"an empty loop", [](TemplateValues& v) { v.setLoop("flag", {}); }, false},
      {"a loop with a row", [](TemplateValues& v) { v.setLoop("flag", {row({})}); }, true},
  };
  // Uses both IF and UNLESS, each with and without ELSE, and with the name in three different
  // cases. One output string therefore checks every form against the same truth value.
  const std::string text =
      "<TMPL_IF NAME=flag>if</TMPL_IF>|<TMPL_IF flag>yes<TMPL_ELSE>no</TMPL_IF>|"
      "<TMPL_UNLESS Flag>unless</TMPL_UNLESS>|<TMPL_UNLESS flag>u-yes<TMPL_ELSE>u-no</TMPL_UNLESS>";
  for (const auto& c : cases) {
    // For example, a true flag prints "if" and "yes", nothing for the bare UNLESS, and "u-no" for
    // the UNLESS branch with ELSE.
    std::string expected = c.truth ? "if|yes||u-no" : "|no|unless|u-yes";
    EXPECT_EQ(fill(text, c.setUp), expected) << c.what;
  }
}

// Inside a loop, a name is looked up first in the current row, then in the enclosing rows, then in
// the page values. The inner sessions rows print name from their server row and user from the top,
// unless a row sets user itself.
TEST(TemplateEngine, LoopsSeeOuterVariablesAndNest) {
  const std::string text =
      "<TMPL_LOOP NAME=servers>[<TMPL_VAR name>@<TMPL_VAR host> by <TMPL_VAR user>"
      "<TMPL_LOOP sessions>(<TMPL_VAR id> of <TMPL_VAR name> for <TMPL_VAR user>)</TMPL_LOOP>"
      "<TMPL_IF sessions>+<TMPL_ELSE>-</TMPL_IF>]</TMPL_LOOP>";
  std::string out = fill(text, [](TemplateValues& v) {
    v.set("user", "ann");
    v.set("host", "outer-host");
    TemplateValues first = row({{"name", "s1"}, {"host", "h1"}});
    // The loop is set as Sessions but used as sessions, so loop names also match without regard to
    // case.
    first.setLoop("Sessions", {row({{"id", "7"}}), row({{"ID", "8"}, {"user", "bob"}})});
    // The second server row has no sessions, so TMPL_IF sessions is false there and the row ends
    // with "-".
    TemplateValues second = row({{"NAME", "s2"}});  // no host: the outer one shows through
    v.setLoop("SERVERS", {first, second});
  });
  EXPECT_EQ(out,
            "[s1@h1 by ann(7 of s1 for ann)(8 of s1 for bob)+]"
            "[s2@outer-host by ann-]");

  // A row field with no value still hides the outer one.
  EXPECT_EQ(fill("<TMPL_LOOP l>[<TMPL_VAR x>]</TMPL_LOOP>",
                 [](TemplateValues& v) {
                   // The first row sets x with no value, which hides the outer "outer" and prints
                   // nothing. The empty second row lets the outer value through.
                   v.set("x", "outer");
                   TemplateValues r;
                   r.setNone("x");
                   v.setLoop("l", {r, row({})});
                 }),
            "[][outer]");
  // A name that holds no loop gives no rows.
  EXPECT_EQ(fill("<TMPL_LOOP l>x</TMPL_LOOP>.", [](TemplateValues& v) { v.set("l", "1"); }), ".");
}

// Each tag is malformed in a different way: missing or empty name, unknown attribute or escape, an
// extra word, a repeated NAME, an unknown tag, an unclosed quote, or a tag that takes no arguments
// or must not be closed.
TEST(TemplateEngine, MalformedSingleTagsPrintAsText) {
  const char* cases[] = {
      "<TMPL_VAR>",
      "<TMPL_VAR NAME=>",
      "<TMPL_VAR NAME=\"\">",
      "<TMPL_VAR NAME=a ESCAPE=FOO>",
      "<TMPL_VAR NAME=a BOGUS=1>",
      "<TMPL_VAR a b>",
      "<TMPL_VAR NAME=a NAME=b>",
      "<TMPL_VARa>",
      "<TMPL_FOO a>",
      "<TMPL_VAR NAME=\"a>",
      "</TMPL_VAR>",
      "<TMPL_ELSE x>",
      "<TMPL_INCLUDE>",
      "<TMPL_LOOP NAME=a ESCAPE=HTML>",
      "<TMPL_VAR a",
  };
  for (const char* text : cases) {
    // The valid <TMPL_VAR a> that follows must still print A, so a malformed tag is copied as text
    // and parsing picks up right after it. That holds even for the unterminated "<TMPL_VAR a",
    // which does not swallow the next tag.
    std::string input = std::string("x ") + text + " <TMPL_VAR a> y";
    EXPECT_EQ(fill(input, [](TemplateValues& v) { v.set("a", "A"); }), std::string("x ") + text + " A y") << text;
  }
  // Plain markup and a lone '<' are text too.
  EXPECT_EQ(fill("<b>a < b</b><TMPL_", [](TemplateValues&) {}), "<b>a < b</b><TMPL_");
}

// Unlike single tags, block errors make fromText throw. Every message is checked to quote the
// template name and to contain the expected text, which gives line numbers for both the fault and
// the block it concerns.
TEST(TemplateEngine, UnbalancedBlocksFailTheParse) {
  struct {
    const char* text;
    const char* failure;
  } cases[] = {
      {"a\n<TMPL_IF x>b", "line 2: <TMPL_IF NAME=x> of line 2 is not closed"},
      {"</TMPL_IF>", "line 1: </TMPL_IF> has no opening tag"},
      {"<TMPL_ELSE>", "<TMPL_ELSE> outside <TMPL_IF> or <TMPL_UNLESS>"},
      {"<TMPL_LOOP l>\n<TMPL_ELSE></TMPL_LOOP>", "line 2: <TMPL_ELSE> inside <TMPL_LOOP NAME=l> of line 1"},
      {"<TMPL_IF x></TMPL_LOOP>", "</TMPL_LOOP> does not close <TMPL_IF NAME=x>"},
      {"<TMPL_UNLESS x>a<TMPL_ELSE>b<TMPL_ELSE>c</TMPL_UNLESS>", "second <TMPL_ELSE>"},
      {"<TMPL_IF>a</TMPL_IF>", "</TMPL_IF> has no opening tag"},
      {"<TMPL_LOOP a><TMPL_LOOP b></TMPL_LOOP>", "<TMPL_LOOP NAME=a> of line 1 is not closed"},
  };
  for (const auto& c : cases) {
    try {
      TemplateFile::fromText(c.text, "bad.tmpl");
      ADD_FAILURE() << "parsed: " << c.text;
    } catch (const Exception::Error& failure) {
      EXPECT_NE(failure.text().find("template 'bad.tmpl'"), std::string::npos) << failure.text();
      EXPECT_NE(failure.text().find(c.failure), std::string::npos) << c.text << " gave " << failure.text();
    }
  }
}

// 200 nested TMPL_IF blocks still parse and fill, while 201 make fromText throw.
TEST(TemplateEngine, BlockNestingIsLimited) {
  auto nested = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<TMPL_IF a>";
    text += "x";
    for (int i = 0; i < depth; ++i) text += "</TMPL_IF>";
    return text;
  };
  EXPECT_EQ(fill(nested(200), [](TemplateValues& v) { v.set("a", "1"); }), "x");
  EXPECT_THROW(TemplateFile::fromText(nested(201), "deep.tmpl"), Exception::Error);
}

// The teardown empties the process-wide parse cache, so a later test that writes a file under the
// same name does not get this test's parsed copy.
class TemplateFiles : public ::testing::Test {
 protected:
  void TearDown() override { TemplateFile::clearCache(); }
  std::string dir() const { return tree.path("share/htdocs/viverezid/templates"); }
  void write(const std::string& name, const std::string& text) const {
    tree.writeFile("share/htdocs/viverezid/templates/" + name, text);
  }
  std::string render(const std::string& name, const TemplateValues& values) const {
    std::string out;
    // Loads name from the fixture's template folder alone and renders values into a fresh string.
    TemplateFile::load(name, {dir()})->render(values, out);
    return out;
  }
  testsupport::TestTree tree;
};

// row.tmpl lives in parts/ and includes cell.tmpl by a bare name, which is found in parts/. The
// cell sees its row's cell value and the page's title, because an include is filled with the
// values in scope where it stands.
TEST_F(TemplateFiles, IncludesSeeTheVariablesWhereTheyStand) {
  write("page.tmpl", "<TMPL_INCLUDE head.tmpl><TMPL_LOOP rows><TMPL_INCLUDE NAME=\"parts/row.tmpl\"></TMPL_LOOP>");
  write("head.tmpl", "<h1><TMPL_VAR title></h1>");
  write("parts/row.tmpl", "<TMPL_INCLUDE cell.tmpl>");
  write("parts/cell.tmpl", "<td><TMPL_VAR cell>/<TMPL_VAR title></td>");  // found beside its includer
  TemplateValues values;
  values.set("title", "T");
  values.setLoop("rows", {row({{"cell", "1"}}), row({{"cell", "2"}})});
  EXPECT_EQ(render("page.tmpl", values), "<h1>T</h1><td>1/T</td><td>2/T</td>");
}

// The chain helper writes prefix0 to prefix<levels-1>, each printing its number and then including
// the next, and a last file that prints end. So levels is also the depth of include nesting.
TEST_F(TemplateFiles, IncludeDepthIsLimited) {
  // level0 includes level1 ... which includes level<n>.
  auto chain = [&](const std::string& prefix, int levels) {
    for (int i = 0; i < levels; ++i)
      write(prefix + std::to_string(i) + ".tmpl", std::to_string(i) + "<TMPL_INCLUDE " + prefix + std::to_string(i + 1) + ".tmpl>");
    write(prefix + std::to_string(levels) + ".tmpl", "end");
  };
  // At kMaxIncludeDepth, ten levels going by the output and the failure text, the chain fills
  // fully: ten digits followed by end.
  chain("ok", TemplateFile::kMaxIncludeDepth);
  EXPECT_EQ(render("ok0.tmpl", {}), "0123456789end");

  // One level more makes deep0 fail. Starting from deep1, the same files are again ten levels
  // deep, so they print 1 to 10 and end.
  chain("deep", TemplateFile::kMaxIncludeDepth + 1);
  EXPECT_THROW(render("deep0.tmpl", {}), Exception::Error);
  // The inner files parsed on the way are fine on their own.
  EXPECT_EQ(render("deep1.tmpl", {}), "12345678910end");

  // A file that includes itself is caught by the same depth limit and gives the same failure text.
  write("self.tmpl", "again <TMPL_INCLUDE self.tmpl>");
  try {
    render("self.tmpl", {});
    ADD_FAILURE() << "a file that includes itself was filled";
  } catch (const Exception::Error& failure) {
    EXPECT_NE(failure.text().find("includes nested deeper than 10 levels"), std::string::npos) << failure.text();
  }
}

// uses() answers for names in variables, loops, IF and ELSE branches, UNLESS blocks and included
// files, without regard to case.
TEST_F(TemplateFiles, TellsWhichNamesTheFileUses) {
  write("uses.tmpl", "<TMPL_VAR a><TMPL_LOOP Rows><TMPL_IF inner>x<TMPL_ELSE><TMPL_VAR elsevar></TMPL_IF></TMPL_LOOP>"
                     "<TMPL_UNLESS u></TMPL_UNLESS><TMPL_INCLUDE part.tmpl><TMPL_VAR>");
  write("part.tmpl", "<TMPL_VAR NAME=fromPart>");
  PageTemplate page(TemplateFile::load("uses.tmpl", {dir()}));
  for (const char* name : {"a", "A", "rows", "inner", "elsevar", "u", "frompart"}) EXPECT_TRUE(page.uses(name)) << name;
  // It does not answer for the name of an include file, for a tag name, or for the empty name of
  // the malformed <TMPL_VAR>, which is only text.
  for (const char* name : {"", "part.tmpl", "b", "TMPL_VAR"}) EXPECT_FALSE(page.uses(name)) << name;
}

// The failures quote the full path they tried. This includes the path of a missing include, and
// the folder itself when the name is empty, which is rejected as not a regular file.
TEST_F(TemplateFiles, MissingFilesFailWithTheirPath) {
  write("outer.tmpl", "x <TMPL_INCLUDE nowhere.tmpl>");
  struct {
    const char* name;
    std::string failure;
  } cases[] = {
      {"absent.tmpl", "cannot open template file '" + dir() + "/absent.tmpl': No such file or directory"},
      {"outer.tmpl", "cannot open template file '" + dir() + "/nowhere.tmpl'"},
      {"", "cannot open template file '" + dir() + "/': not a regular file"},
  };
  for (const auto& c : cases) {
    try {
      render(c.name, {});
      ADD_FAILURE() << "filled " << c.name;
    } catch (const Exception::Error& failure) {
      EXPECT_NE(failure.text().find(c.failure), std::string::npos) << failure.text();
    }
  }
}

// A page reads the files it includes only as it fills them: a file behind a
// flag that is not set is never read, and a file that cannot be read or
// parsed fails the filling as a whole.
TEST_F(TemplateFiles, IncludedFilesAreReadOnlyWhenFilled) {
  // part.tmpl never closes its loop and absent.tmpl does not exist, yet page.tmpl still loads,
  // because neither include is opened until its branch is filled.
  write("page.tmpl", "a<TMPL_IF show><TMPL_INCLUDE part.tmpl></TMPL_IF><TMPL_IF other><TMPL_INCLUDE absent.tmpl></TMPL_IF>b");
  write("part.tmpl", "<TMPL_LOOP x>never closed");
  std::shared_ptr<const TemplateFile> file = TemplateFile::load("page.tmpl", {dir()});
  EXPECT_EQ(render("page.tmpl", {}), "ab");

  // Both pages share the one cached page.tmpl, and only the flag that each sets decides which
  // include is read.
  PageTemplate shown(file);
  shown.set("show", "1");
  try {
    shown.output();
    ADD_FAILURE() << "a page with a broken include was filled";
  } catch (const Exception::Error& failure) {
    EXPECT_NE(failure.text().find("template '" + dir() + "/part.tmpl' line 1"), std::string::npos) << failure.text();
  }
  PageTemplate other(file);
  other.set("other", "1");
  EXPECT_THROW(other.output(), Exception::Error);

  // Nothing of part.tmpl was kept: mended, it is read on its next use.
  write("part.tmpl", "<TMPL_VAR show>");
  // The same page that failed now fills, because the failed parse of part.tmpl was not cached.
  EXPECT_EQ(shown.output(), "a1b");
}

// After the first load, load returns the same cached object even though the file on disk has
// changed, until clearCache drops it.
TEST_F(TemplateFiles, EachFileIsParsedOncePerProcess) {
  write("once.tmpl", "first");
  auto file = TemplateFile::load("once.tmpl", {dir()});
  write("once.tmpl", "second");
  EXPECT_EQ(TemplateFile::load("once.tmpl", {dir()}), file);
  EXPECT_EQ(render("once.tmpl", {}), "first");
  TemplateFile::clearCache();
  EXPECT_EQ(render("once.tmpl", {}), "second");
}

// x.tmpl exists in both folders and comes from a, the first one listed. y.tmpl exists only in b
// and is found there. Each render appends to out.
TEST_F(TemplateFiles, DirectoriesAreSearchedInOrder) {
  tree.writeFile("a/x.tmpl", "from a");
  tree.writeFile("b/x.tmpl", "from b");
  tree.writeFile("b/y.tmpl", "y from b");
  std::string out;
  TemplateFile::load("x.tmpl", {tree.path("a"), tree.path("b")})->render({}, out);
  TemplateFile::load("y.tmpl", {tree.path("a"), tree.path("b")})->render({}, out);
  EXPECT_EQ(out, "from ay from b");
}

}  // namespace
