// The shipped templates of the session pages (the list, the detail with its
// log, the message forms), the texts of their messages, and the images the
// pages name, which the console ships as its own GIF files.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "pages/SessionRows.h"
#include "startup/ConfigStore.h"
#include "tests/support/PageScripts.h"
#include "tests/support/ShippedPages.h"
#include "tests/support/TemplateDump.h"
#include "web/CommonTemplateVariables.h"
#include "web/Pagination.h"
#include "web/TemplateLoader.h"

namespace {

class SessionTemplates : public testsupport::ShippedPagesTest {
 protected:
  // body() renders the shipped "body" page, whose list, detail and server views the tests switch
  // on with SHOWLISTSESSION, SHOWSINGLESESSION and SHOWSINGLESERVER.
  static Web::PageTemplate body() { return page("body"); }

  // One row of SESSIONSLIST or SESSION: each flag is "1" or the empty text, the readable id is the
  // first seven characters ("R1-running" shows as "R1-runn"), and the image is the one the pages
  // choose for the status.
  static Web::TemplateValues row(const std::string& id, const std::string& user, const std::string& status,
                                 bool suspendable, bool terminable, bool messages) {
    Web::TemplateValues r;
    r.set("SESSIONID", id);
    r.set("SESSIONIDREADABLE", id.substr(0, 7));
    r.set("USERNAME", user);
    r.set("STATUS", status);
    r.set("IMAGE", Actions::getSessionImageByStatus(status));
    r.set("suspendable", suspendable ? "1" : "");
    r.set("terminable", terminable ? "1" : "");
    r.set("canSessionReceiveMessage", messages ? "1" : "");
    r.set("HREFSELECTSESSIONSBYSESSIONID", "?page=body&action=sessionList.bySessionId&sessionId=" + id);
    return r;
  }
};

using testsupport::occurrences;

TEST_F(SessionTemplates, TheListOffersOnlyWhatEachRowAllows) {
  Web::PageTemplate tmpl = body();
  tmpl.set("SHOWLISTSESSION", "1");
  tmpl.set("USERISADMIN", "1");
  tmpl.set("atLeastOneIsSuspendable", "1");
  tmpl.set("atLeastOneIsTerminable", "1");
  tmpl.set("paginationAction", "sessionList.sessionList");
  tmpl.set("linkOrder2", "?page=body&action=sessionList.sessionList&pageNumber=1&order2=1");
  // The user name "o'neil <b>" checks both escapes: in the link it is URL-encoded to
  // o%27neil%20%3Cb%3E, in the text HTML-escaped to o&#39;neil &lt;b&gt;.
  tmpl.setLoop("SESSIONSLIST", {row("R1-running", "o'neil <b>", "Running", true, true, true),
                                row("F1-finished", "bob", "Finished", false, false, false)});
  const std::string out = tmpl.output();
  // No TMPL_ left in the output means every template tag was expanded.
  EXPECT_EQ(out.find("TMPL_"), std::string::npos);
  for (const char* piece :
       {"<td><a href=\"?page=body&amp;action=sessionList.byUserName&amp;userName=o%27neil%20%3Cb%3E\">o&#39;neil &lt;b&gt;</a></td>",
        "name=\"listSessionId\" value=\"R1-running\"", "name=\"listSessionId\" value=\"F1-finished\"",
        "src=\"/viverezid/images/shared/session.gif\"", "src=\"/viverezid/images/shared/session_finished.gif\"",
        "href=\"?page=body&amp;action=sessionList.sessionList&amp;pageNumber=1&amp;order2=1\"",
        "name=\"op\" value=\"Suspend\"", "name=\"op\" value=\"Terminate\"", "name=\"op\" value=\"Broadcast\"",
        "id=\"vz-broadcast-form\"", "<input type=\"hidden\" name=\"listSessionId\" value=\"\">",
        "href=\"?page=body&amp;action=sessionList.sessionList&amp;showList=all\""})
    EXPECT_NE(out.find(piece), std::string::npos) << piece;
  // Only the running session has its own buttons; every change is a POST.
  EXPECT_EQ(occurrences(out, "formaction=\"?page=body&amp;op=Suspend\""), 1u);
  // One of each shows that the finished row, all of whose flags are empty, gets no suspend,
  // terminate or message control of its own.
  EXPECT_EQ(occurrences(out, "formaction=\"?page=body&amp;op=Terminate\""), 1u);
  EXPECT_EQ(occurrences(out, "#vz-session-message\">Message</a>"), 1u);
  // No link carries an operation as sessionAction&op=, so operations go only through the posted
  // forms.
  EXPECT_EQ(out.find("action=sessionAction&amp;op="), std::string::npos);
  EXPECT_EQ(occurrences(out, "<form method=\"post\" action=\"?page=body\""), 3u);

  // No row may be suspended: no such button; not an administrator: no
  // message to every session.
  Web::PageTemplate plain = body();
  // Without USERISADMIN the broadcast form is absent; listByUsername gives the "Sessions of bob"
  // heading and the hidden fields that bring a post back to bob's list.
  plain.set("SHOWLISTSESSION", "1");
  plain.set("atLeastOneIsSuspendable", "0");
  plain.set("atLeastOneIsTerminable", "1");
  plain.set("listByUsername", "bob");
  plain.setLoop("SESSIONSLIST", {row("F1-finished", "bob", "Finished", false, false, false)});
  const std::string limited = plain.output();
  // atLeastOneIsSuspendable at "0" removes the bulk suspend button while the terminate one stays.
  EXPECT_EQ(limited.find("value=\"Suspend\""), std::string::npos);
  EXPECT_NE(limited.find("value=\"Terminate\""), std::string::npos);
  EXPECT_EQ(limited.find("vz-broadcast-form"), std::string::npos);
  EXPECT_NE(limited.find("Sessions of bob"), std::string::npos);
  EXPECT_NE(limited.find("name=\"nextAction\" value=\"sessionList.byUserName\""), std::string::npos);
  EXPECT_NE(limited.find("name=\"userName\" value=\"bob\""), std::string::npos);
}

// A suspend or terminate comes back to the page, the order and the columns
// the person was looking at (on the detail page: to the shown session);
// "Details" and the message go to a session's own page and carry none of it.
TEST_F(SessionTemplates, SuspendAndTerminateComeBackToTheSamePlace) {
  // place is the query tail each of the four suspend and terminate buttons must carry: the page
  // and order always, showList only when it is "all", and on the detail page the shown session's
  // id, where "S&1" is URL-encoded to S%261 and the & joining parameters is written &amp;.
  struct Case {
    const char* what;
    bool detail;
    const char* showList;
    const char* place;
    bool addressesHidden;
  } cases[] = {
      {"list, addresses shown", false, "all", "&amp;pageNumber=3&amp;order2=2&amp;showList=all", false},
      {"list", false, "", "&amp;pageNumber=3&amp;order2=2", true},
      {"detail", true, "all", "&amp;pageNumber=3&amp;order2=2&amp;sessionId=S%261", false},
  };
  for (const Case& c : cases) {
    Web::PageTemplate tmpl = body();
    tmpl.set(c.detail ? "SHOWSINGLESESSION" : "SHOWLISTSESSION", "1");
    if (c.detail) tmpl.setLoop("SESSION", {row("S&1", "ann", "Running", true, true, true)});
    tmpl.set("thisSessionId", "S&1");
    tmpl.set("showList", c.showList);
    tmpl.set("pageNumber", "3");
    tmpl.set("addOrderParamName", "order2");
    tmpl.set("addOrderParamValue", "2");
    tmpl.set("atLeastOneIsSuspendable", "1");
    tmpl.set("atLeastOneIsTerminable", "1");
    tmpl.setLoop("SESSIONSLIST", {row("R1", "ann", "Running", true, true, true)});
    const std::string out = tmpl.output();
    const std::string place = c.place;
    for (const std::string& piece :
         {"value=\"R1\" formaction=\"?page=body&amp;op=Suspend" + place + "\">Suspend</button>",
          "value=\"R1\" formaction=\"?page=body&amp;op=Terminate" + place + "\">Terminate</button>",
          "value=\"Suspend\" formnovalidate formaction=\"?page=body" + place + "\">Suspend the ticked sessions",
          "value=\"Terminate\" formnovalidate formaction=\"?page=body" + place + "\" class=\"danger\">Terminate the ticked"})
      EXPECT_NE(out.find(piece), std::string::npos) << c.what << ": " << piece;
    // Four copies of pageNumber=3 are exactly the four buttons checked above, so no other link or
    // field in the page carries it.
    EXPECT_EQ(occurrences(out, "pageNumber=3"), 4u) << c.what;
    // Addresses are hidden unless showList is "all", through the without-addresses class on the
    // list.
    EXPECT_EQ(out.find("class=\"list sessions without-addresses\"") != std::string::npos, c.addressesHidden) << c.what;
  }
}

TEST_F(SessionTemplates, TheDetailShowsItsLogAndItsForms) {
  Web::PageTemplate tmpl = body();
  tmpl.set("SHOWSINGLESESSION", "1");
  tmpl.set("HREFSELECTALLSESSION", "?page=body&action=sessionList");
  tmpl.set("sessionOtherName", "Session log");
  // The log arrives as ready HTML and is inserted as it is: &lt;b&gt; stays as given rather than
  // being escaped a second time.
  tmpl.set("sessionOtherDetails", "<table border=\"0\"><tr><td>a &lt;b&gt;</td></tr></table>");
  Web::TemplateValues detail = row("R1-running", "ann", "Running", true, true, true);
  detail.set("messageAction", "You can suspend or terminate the session on VQ server.");
  tmpl.setLoop("SESSION", {detail});
  tmpl.setLoop("SESSIONSLIST", {row("R1-running", "ann", "Running", true, true, true)});
  const std::string out = tmpl.output();
  for (const char* piece :
       {"<div class=\"session-log\"><table border=\"0\"><tr><td>a &lt;b&gt;</td></tr></table></div>",
        "<h2>Session log</h2>", "id=\"vz-session-message\"", "name=\"listSessionId\" value=\"R1-running\"",
        "sessionId=R1-running&amp;sessionOther=partialStatistics",
        "name=\"nextAction\" value=\"sessionList.bySessionId\"", "You can suspend or terminate the session"})
    EXPECT_NE(out.find(piece), std::string::npos) << piece;

  // A session that ended: no buttons, no message form, no statistics.
  Web::PageTemplate ended = body();
  ended.set("SHOWSINGLESESSION", "1");
  // A finished row with every flag empty; the link to its sessionLog stays while partialStatistics
  // goes.
  ended.setLoop("SESSION", {row("F1-finished", "ann", "Finished", false, false, false)});
  const std::string endedOut = ended.output();
  EXPECT_EQ(endedOut.find("value=\"Suspend\""), std::string::npos);
  EXPECT_EQ(endedOut.find("id=\"vz-session-message\""), std::string::npos);
  EXPECT_EQ(endedOut.find("partialStatistics"), std::string::npos);
  EXPECT_NE(endedOut.find("sessionOther=sessionLog"), std::string::npos);
}

TEST_F(SessionTemplates, TheServerPageLinksToTheSessionList) {
  Web::PageTemplate tmpl = body();
  tmpl.set("SHOWSINGLESERVER", "1");
  // The & in the host name becomes %26 in the link to the session list, whose parameters are
  // joined by &amp;.
  tmpl.set("vqserver.host", "vq&1.example.test");
  tmpl.set("vqserver.loggedIn", "vqadmin");
  EXPECT_NE(tmpl.output().find("href=\"?page=body&amp;action=sessionList&amp;vqserver=vq%261.example.test\">Sessions</a>"),
            std::string::npos);
}

TEST_F(SessionTemplates, SessionMessagesHaveTexts) {
  // The test stops at once with kNodeMissing when testsupport::hasNode() is false.
  ASSERT_TRUE(testsupport::hasNode()) << testsupport::kNodeMissing;
  const std::string html = body().output();
  // Each key maps to the text shown; a key holding "-- separator --" puts the text after it, here
  // S1, S2, at the end of its message, and a key with no text, such as a server reply, is shown as
  // it stands.
  testsupport::expectMessageTexts(html, {
      {"suspend.sessions.ok", "The sessions were suspended."},
      {"terminate.sessions.ok", "The sessions were terminated."},
      {"send.sessions.message.ok", "The message was sent."},
      {"sessions.none.selected", "Tick at least one session first: nothing was sent."},
      {"sessions.message.invalid", "A message may not hold double quotes or control characters: nothing was sent."},
      {"sessions.id.invalid", "A session id may not hold double quotes, commas or control characters."},
      {"operation.line.too.long", "This is too long to send to the server: nothing was sent."},
      {"last.operation.failed-- separator --S1, S2", "The server refused the operation for these sessions: S1, S2."},
      {"last.operation.failed", "The server refused the operation."},
      {"get.log.sessions.not.running", "Statistics are kept for running sessions only."},
      {"VQ> 500 ERROR: unknown session 'x'", "VQ> 500 ERROR: unknown session 'x'"},
  });
}

// Every image a session page or the pagination bar names is one of ours,
// a GIF file under the name the page uses.
TEST(SessionImages, EveryNamedImageIsShippedAsAGif) {
  // Names are gathered in a set, so statuses sharing an image and images repeated in the bar count
  // once.
  std::set<std::string> named;
  for (const char* status : {"Starting", "Running", "Suspended", "Terminated", "Finished", "Failed", "other"})
    named.insert("shared/" + Actions::getSessionImageByStatus(status));
  const std::string bar = Actions::htmlCreatePaginationLinks(100, 10, 5, "sessionList", "");
  // The capture is the directory and file name after /viverezid/images/, such as
  // "shared/session.gif", the same form as the status images above.
  const std::regex image("/viverezid/images/([a-z]+/[A-Za-z0-9_-]+\\.gif)");
  for (auto it = std::sregex_iterator(bar.begin(), bar.end(), image); it != std::sregex_iterator(); ++it)
    named.insert((*it)[1]);
  // Fifteen names in all; a new status image or pagination picture changes this count.
  EXPECT_EQ(named.size(), 6u + 8u + 1u);  // six icons, four buttons and their mouse-over pictures, the spacer
  for (const std::string& name : named) {
    // Each name is opened under the source tree's images directory; binary mode keeps the bytes as
    // they are read.
    std::ifstream file(std::string(VIVEREZID_SOURCE_DIR) + "/images/" + name, std::ios::binary);
    ASSERT_TRUE(file) << name;
    // A GIF of version 89a starts with the six bytes GIF89a, so reading those six checks the
    // format.
    std::string head(6, '\0');
    file.read(head.data(), 6);
    EXPECT_EQ(head, "GIF89a") << name;
  }
}

}  // namespace
