// The session pages through the real executable, the test templates and the
// stand-in server holding a history of 17 sessions of every status: the
// list in its seven orders and both directions, paging, the detail with
// each log, suspend, terminate and messages with the exact lines the server
// received, the server's refusals reported with its words, and nothing sent
// when nothing is ticked. Every test logs out of the server and so ends
// its pool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "managerdb/SessionRecord.h"
#include "tests/support/CgiRunner.h"
#include "tests/support/ConsoleBrowser.h"
#include "tests/support/LeftoverCheck.h"
#include "tests/support/StandinDialogue.h"
#include "tests/support/StandinServers.h"
#include "tests/support/TemplateDump.h"

namespace {

using testsupport::ConsoleBrowser;
using testsupport::formValue;
using testsupport::rowsOf;
using testsupport::TemplateDump;
using testsupport::TestTree;
using Ids = std::vector<int>;

// Entry k - 1 is the status of session k. "Running" appears twice, for sessions 1 and 17, and
// session 5 gets "Paused", the status the list treats as none of the named ones.
const char* const kStatuses[] = {"Running",     "Starting",    "Finished",   "Suspended", "Paused",   "Connecting",
                                 "Reconnecting", "Reconnected", "Connected",  "Suspending", "Terminating",
                                 "Terminated",  "Exited",      "Failed",     "Error",     "Initial",  "Running"};

// Session k (1 to 17): started on day 10 + k, so a higher k is newer.
std::string id(int k) {
  // "S%02d-" always yields four characters for k up to 99, so eight bytes hold it with its
  // terminator; id(3) is "S03-" followed by the alphabet.
  char text[8];
  std::snprintf(text, sizeof text, "S%02d-", k);
  // The readable id on the pages is the first 15 characters of this, for example
  // "S01-abcdefghijk".
  return text + std::string("abcdefghijklmnopqrstuvwxyz");
}
// Sessions 5 and 16 belong to carol, the other odd ones to alice and the other even ones to bob.
// So alice has eight sessions (1, 3, 7, 9, 11, 13, 15, 17), the count the by-user list reports.
std::string user(int k) { return k == 5 || k == 16 ? "carol" : k % 2 ? "alice" : "bob"; }
// Sessions 3, 6, 9, 12 and 15 run on node1 and sessions 4, 10 and 16 on node3. The others have an
// empty node, which the pages show as localhost.
std::string node(int k) {
  if (k % 3 == 0) return "node1.example:4000";
  if (k == 4 || k == 10 || k == 16) return "node3.example:22";
  return "";
}
// Display numbers are reused: session 9 has the display of session 1.
std::string display(int k) { return std::to_string(1000 + (k == 9 ? 5 : (k * 5) % 17)); }
// Gives 100 + 3k mod 17 as the last octet; session 1 gets .103 and session 2 gets .106, as the
// list rows expect.
std::string remoteIp(int k) { return "192.168.1." + std::to_string(100 + (k * 3) % 17); }

// Fields are joined by "|" in the header's order, so the status is the sixth field, which
// statusOnServer reaches after skipping five separators. Display 1000 + (k*5 mod 17) gives session
// 2 the value 1010 and session 3 the value 1015, values the page tests look for.
std::string sessionsFile() {
  std::string text = "# id|display|user|remote ip|date|status|node|type|options|screensize\n";
  for (int k = 1; k <= 17; ++k)
    text += id(k) + "|" + display(k) + "|" + user(k) + "|" + remoteIp(k) + "|2024-06-" + std::to_string(10 + k) +
            " 12:00:00|" + kStatuses[k - 1] + "|" + node(k) + "|unix-kde|link=lan,fullscreen=0|1024x768\n";
  return text;
}

// Maps session numbers to their full ids, in the order given, for comparing against listed pages.
std::vector<std::string> idsOf(const Ids& ks) {
  std::vector<std::string> ids;
  for (int k : ks) ids.push_back(id(k));
  return ids;
}

class SessionPages : public ::testing::Test {
 protected:
  // The sessions file is written before the server login so that every page the tests open reads
  // this history. The ASSERTs stop the test at once if the login or the pool lookup fails.
  void SetUp() override {
    testsupport::installTestTemplates(tree);
    tree.writeConfig("");
    testsupport::addSeededServer(tree, "localhost");
    tree.writeFile(testsupport::standinFile("localhost", "22", "sessions"), sessionsFile());
    browser.login("viverezid", "viverezid");
    TemplateDump in = browser.post("action=Server_Only_Login",
                                   "vqserver_name=localhost&portnumber=22&vqserver_login=vqadmin&vqserver_pass=vqadmin123");
    ASSERT_EQ(in.var("vqserver.login"), "vqadmin");
    pool = poolOf();
    ASSERT_GT(pool, 0);
  }

  // Logging out of the server must end the pool: the process is awaited and its files must no
  // longer exist.
  void TearDown() override {
    browser.get("action=vqserver_logout&vqserver=localhost");
    EXPECT_TRUE(testsupport::waitForPoolEnd(pool));
    EXPECT_FALSE(testsupport::poolFilesExist(pool));
  }

  // The pool remembered for localhost, registered for the final check.
  pid_t poolOf() {
    // The session store keys the server connection by "vq_", the browser's session id and the
    // server name and port.
    const std::string record = "vq_" + browser.sessionId() + "_localhost_22";
    // The sqlite3 command-line tool prints the stored value followed by a newline.
    std::string text =
        testsupport::runProgram({"sqlite3", tree.sessionDb(), "SELECT a_session FROM sessions WHERE id = '" + record + "'"})
            .out;
    // Trailing newlines are cut off before parsing. If the output is empty, npos + 1 wraps to 0
    // and the text becomes empty.
    std::optional<SessionRecord> parsed = SessionRecord::parse(record, text.substr(0, text.find_last_not_of('\n') + 1));
    // Exactly one entry in rhConnections is accepted; its key is the pool's pid written as text.
    CacheValue* connections = parsed ? parsed->get("rhConnections") : nullptr;
    // Returning -1 makes SetUp's ASSERT_GT fail rather than wait on a wrong process later.
    if (!connections || !connections->asMap() || connections->asMap()->size() != 1) return -1;
    const pid_t pid = std::stoi(connections->asMap()->begin()->first);
    testsupport::rememberPool(pid);
    return pid;
  }

  // What the server received since the last call.
  std::string received() {
    // The transcript only grows, and seen marks how much of it was already returned. So calling
    // received() once at the start of a test discards the lines of the setup and login.
    const std::string all = servers.transcript("localhost", "22");
    std::string fresh = all.substr(seen);
    seen = all.size();
    return fresh;
  }

  // The state file line of session k on the stand-in server.
  std::string statusOnServer(int k) {
    const std::string file = tree.readFile(testsupport::standinFile("localhost", "22", "sessions"));
    // The leading newline anchors the match at the start of a line. The header line comes before
    // session 1, so every session line follows a newline.
    const std::size_t at = file.find("\n" + id(k) + "|");
    // Starting at the id, each find jumps past the next "|". After five jumps (id, display, user,
    // remote ip, date) p points at the status field, for example "Running" for session 1.
    const std::size_t statusAt = [&] {
      std::size_t p = at + 1;
      for (int field = 0; field < 5; ++field) p = file.find('|', p) + 1;
      return p;
    }();
    return file.substr(statusAt, file.find('|', statusAt) - statusAt);
  }

  // The SESSIONID of each SESSIONSLIST row, in page order.
  std::vector<std::string> listedIds(const TemplateDump& page) { return rowsOf(page, "SESSIONSLIST", {"SESSIONID"}); }

  // tree is declared first, so it is built before servers and browser, which are constructed with
  // it.
  TestTree tree;
  testsupport::StandinServers servers{tree};
  ConsoleBrowser browser{tree};
  pid_t pool = -1;
  std::size_t seen = 0;
};

// Each order lists the whole history ascending. Direction 1 keeps it and direction 2 reverses it,
// and pages hold ten ids each. Page 2 covers whole[10] up to min(17, 20), so seven ids.
TEST_F(SessionPages, TheListInEveryOrderAndDirectionTenAPage) {
  struct Order {
    int column;
    Ids ascending;  // the whole history in this order
  } orders[] = {
      // Newest first, grouped by status precedence ("Paused" is none of
      // the named statuses and comes last).
      {1, {2, 6, 7, 8, 9, 17, 1, 10, 4, 11, 12, 3, 13, 14, 15, 16, 5}},
      {2, {17, 15, 13, 11, 9, 7, 3, 1, 14, 12, 10, 8, 6, 4, 2, 16, 5}},  // user, then newest
      {3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},  // oldest first
      {4, {17, 14, 13, 11, 8, 7, 5, 2, 1, 15, 12, 9, 6, 3, 16, 10, 4}},  // node, then newest
      {5, {17, 7, 14, 4, 11, 9, 1, 8, 15, 5, 12, 2, 16, 6, 13, 3, 10}},  // display, then newest
      {6, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},  // session id
      {7, {17, 6, 12, 1, 7, 13, 2, 8, 14, 3, 9, 15, 4, 10, 16, 5, 11}},  // remote address, then newest
  };
  // Discards the setup's requests so each visit's requests are compared alone.
  received();
  for (const Order& o : orders) {
    for (const char* direction : {"1", "2"}) {
      std::vector<std::string> whole = idsOf(o.ascending);
      if (std::string(direction) == "2") std::reverse(whole.begin(), whole.end());
      for (int page : {1, 2}) {
        const std::string query = "action=sessionList&order" + std::to_string(o.column) + "=" + direction +
                                  "&pageNumber=" + std::to_string(page);
        TemplateDump shown = browser.get(query);
        // For page 1 the slice is whole[0..10); for page 2 it is whole[10..17). The min keeps the
        // end inside the 17 entries.
        const std::vector<std::string> expected(whole.begin() + (page - 1) * 10,
                                                whole.begin() + std::min<std::size_t>(whole.size(), page * 10));
        EXPECT_EQ(listedIds(shown), expected) << query;
        EXPECT_EQ(shown.var("pageNumber"), std::to_string(page)) << query;
        EXPECT_EQ(shown.var("itemsCount"), "17") << query;
        EXPECT_EQ(shown.var("paginationAction"), "sessionList.sessionList") << query;
        EXPECT_EQ(shown.var("SHOWLISTSESSION"), "1") << query;
        // Every visit reads the history afresh.
        EXPECT_EQ(received(), "history\nuserlevel\nuserlevel\n") << query;
      }
    }
  }
}

TEST_F(SessionPages, TheRowsOfTheWholeHistory) {
  // showList=all with no page gives the first ten sessions in the default order, which starts with
  // session 2.
  TemplateDump shown = browser.get("action=sessionList&showList=all");
  // std::nullopt means the variable is absent from the page, while "" means it is present but
  // empty. isLastPage is empty because page 1 of 2 is shown, and linkOrder1 offers the opposite
  // direction, order1=2.
  const std::map<std::string, std::optional<std::string>> expected = {
      {"LOADINGCOMPLETE", "1"},
      {"USERISADMIN", "1"},
      {"vqserver_admin", "1"},
      {"atLeastOneIsSuspendable", "1"},
      {"atLeastOneIsTerminable", "1"},
      {"LISTSESSIONFILTERED", "0"},
      {"showList", "all"},
      {"isLastPage", ""},
      {"NextPageNumber", "2"},
      {"linkOrder1", "?page=body&action=sessionList.sessionList&pageNumber=1&order1=2"},
      {"HREFSELECTALLSESSIONS", std::nullopt},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(shown.var(name), value) << name;
  // rowsOf joins the chosen columns with single spaces, so an empty value shows as a double space.
  // In this row session 2 is not suspendable, is terminable and cannot receive messages.
  EXPECT_EQ(rowsOf(shown, "SESSIONSLIST",
                   {"row_even", "SESSIONIDREADABLE", "USERNAME", "STATUS", "IMAGE", "NODE", "DISPLAY", "REMOTEIP",
                    "suspendable", "terminable", "canSessionReceiveMessage"})
                .front(),
            "0 S02-abc bob Starting session_started.gif localhost 1010 192.168.1.106  1 ");
  const std::vector<std::string> rows =
      rowsOf(shown, "SESSIONSLIST", {"SESSIONID", "STATUS", "IMAGE", "suspendable", "terminable",
                                     "canSessionReceiveMessage", "HREFSELECTUSERBYUSERNAME"});
  // Rows 6 and 8 are sessions 1 and 4, following the order-1 sequence 2, 6, 7, 8, 9, 17, 1, 10, 4.
  // A Suspended session is not suspendable again but is terminable.
  EXPECT_EQ(rows[6], id(1) + " Running session.gif 1 1 1 ?page=body&action=userList.byUserName&userName=alice"
                             "&vqserver=localhost");
  EXPECT_EQ(rows[8], id(4) + " Suspended session_suspended.gif  1 1 ?page=body&action=userList.byUserName"
                             "&userName=bob&vqserver=localhost");
  // The first page holds only alice's and bob's sessions; carol's sessions 5 and 16 fall on page
  // 2.
  EXPECT_EQ(rowsOf(shown, "uniqueUsers", {"USERNAME"}), (std::vector<std::string>{"alice", "bob"}));

  // The last page: finished and failed sessions, and the unknown status.
  TemplateDump last = browser.get("action=sessionList&pageNumber=99");
  EXPECT_EQ(last.var("pageNumber"), "2");
  EXPECT_EQ(rowsOf(last, "SESSIONSLIST", {"STATUS", "IMAGE", "terminable", "REMOTEIP"}),
            (std::vector<std::string>{"Terminated session_terminated.gif 1 (unset)",
                                      "Finished session_finished.gif  (unset)", "Exited session_finished.gif 1 (unset)",
                                      "Failed session_failed.gif  (unset)", "Error session_failed.gif 1 (unset)",
                                      "Initial session_started.gif 1 (unset)", "Paused session.gif 1 (unset)"}));
  // None of the last page's seven sessions can be suspended, so the flag is 0 there.
  EXPECT_EQ(last.var("atLeastOneIsSuspendable"), "0");
}

TEST_F(SessionPages, OneUsersSessionsCarryTheUserInEveryLink) {
  // order3=2 reverses oldest-first, giving alice's eight sessions newest first; page 0 still shows
  // the first page.
  TemplateDump shown = browser.get("action=sessionList.byUserName&userName=alice&order3=2&pageNumber=0");
  EXPECT_EQ(listedIds(shown), idsOf({17, 15, 13, 11, 9, 7, 3, 1}));
  EXPECT_EQ(shown.var("listByUsername"), "alice");
  EXPECT_EQ(shown.var("itemsCount"), "8");
  EXPECT_EQ(shown.var("HREFSELECTALLSESSIONS"), "?page=body&action=sessionList");
  EXPECT_EQ(shown.var("paginationAction"), "sessionList.byUserName&userName=alice");
  EXPECT_EQ(shown.var("linkOrder3"), "?page=body&action=sessionList.byUserName&userName=alice&pageNumber=1&order3=1");

  // Page numbers beyond every list: the whole history shows its last page,
  // a user's list an empty one; a negative page is the first.
  const std::string huge = "10000000000000000000";
  TemplateDump beyond = browser.get("action=sessionList&pageNumber=" + huge);
  EXPECT_EQ(beyond.var("pageNumber"), "2");
  EXPECT_EQ(listedIds(beyond).size(), 7u);
  // For a user's list the same page number gives no rows, and the bar reports page 1.
  TemplateDump userBeyond = browser.get("action=sessionList.byUserName&userName=alice&pageNumber=" + huge);
  EXPECT_EQ(listedIds(userBeyond), std::vector<std::string>{});
  EXPECT_EQ(userBeyond.var("pageNumber"), "1");  // the bar of a one-page list
  // A negative page number gives the same first page as page 0.
  TemplateDump negative = browser.get("action=sessionList.byUserName&userName=alice&order3=2&pageNumber=-5");
  EXPECT_EQ(listedIds(negative), idsOf({17, 15, 13, 11, 9, 7, 3, 1}));

  // A user name that needs encoding stays one value in every link.
  TemplateDump odd = browser.get("action=sessionList.byUserName&userName=" + formValue("a&b c"));
  EXPECT_EQ(odd.var("paginationAction"), "sessionList.byUserName&userName=a%26b%20c");
  EXPECT_EQ(odd.var("linkOrder1"), "?page=body&action=sessionList.byUserName&userName=a%26b%20c&pageNumber=1&order1=2");
  // No session belongs to a user named "a&b c", so the list is empty.
  EXPECT_EQ(listedIds(odd), std::vector<std::string>{});
}

TEST_F(SessionPages, TheDetailWithEachLog) {
  received();
  // With no sessionOther the log name and details are present but empty, and the server gets no
  // getlog.
  TemplateDump plain = browser.get("action=sessionList.bySessionId&sessionId=" + id(1));
  EXPECT_EQ(plain.var("SHOWSINGLESESSION"), "1");
  EXPECT_EQ(plain.var("SHOWLISTSESSION"), std::nullopt);
  EXPECT_EQ(plain.var("thisSessionId"), id(1));
  EXPECT_EQ(plain.var("sessionOtherName"), "");
  EXPECT_EQ(plain.var("sessionOtherDetails"), "");
  EXPECT_EQ(plain.var("paginationAction"), "sessionList.bySessionId&sessionId=" + id(1));
  // The detail row tells which operations the session allows in messageAction.
  EXPECT_EQ(rowsOf(plain, "SESSION", {"SESSIONIDREADABLE", "USERNAME", "STATUS", "REMOTEIP", "messageAction"}),
            std::vector<std::string>{"S01-abcdefghijk alice Running 192.168.1.103 You can suspend or terminate the "
                                     "session on VQ server."});
  // alice's sessions, status text descending and newest first; only the
  // shown one is checked, not session 9 on the same display.
  std::vector<std::string> alices;
  for (int k : {11, 17, 1, 7, 3, 13, 15, 9})
    alices.push_back(id(k) + (k == 1 ? " checked" : " ") + " ?page=body&action=sessionList.bySessionId&sessionId=" +
                     id(k));
  EXPECT_EQ(rowsOf(plain, "SESSIONSLIST", {"SESSIONID", "CHECKED_SESSION", "HREFSELECTSESSIONSBYSESSIONID"}), alices);
  // A detail visit asks for the history and the user level only once.
  EXPECT_EQ(received(), "history\nuserlevel\n");

  // view is the sessionOther value, session is the session number, name is the heading the page
  // must show, and line is the exact getlog request the server must receive.
  struct Log {
    const char* view;
    int session;
    const char* name;
    std::string line;
    std::vector<std::string> shows;  // pieces of sessionOtherDetails
  } logs[] = {
      {"sessionLog", 1, "Session log", "getlog --sessionid=\"" + id(1) + "\" --type=\"session\" ",
       {"<table border=\"0\"><tr><td> Session log of session " + id(1) + "</td></tr></table>",
        "<table border=\"0\"><tr><td>2024-06-11 12:00:00 Session " + id(1) + " of user alice created, type unix-kde"}},
      {"partialStatistics", 17, "Partial statistics",
       "getlog --sessionid=\"" + id(17) + "\" --type=\"stats\"  --level=\"partial\" ",
       {"<td width=\"100\">Request</td><td width=\"100\">Total</td><td width=\"100\">Cached</td>",
        "<td width=\"100\"># Images</td>", "<td width=\"100\">&nbsp;</td>", "<td width=\"100\">total</td>"}},
      {"completeStatistics", 17, "Total statistics",
       "getlog --sessionid=\"" + id(17) + "\" --type=\"stats\"  --level=\"complete\" ",
       {"<td width=\"100\">Reply</td><td width=\"100\">Total</td>", "<td width=\"100\"># Events</td>"}},
      {"proxyLog", 3, "VQ transport details", "getlog --sessionid=\"" + id(3) + "\" --type=\"errors\" ",
       {"<td>Info: transport started for display :1015</td>"}},
      {"proxyOptions", 3, "VQ transport options", "getlog --sessionid=\"" + id(3) + "\" --type=\"options\" ",
       {"<td>link=lan, fullscreen=0, geometry=1024x768, type=unix-kde, display=1015</td>"}},
  };
  for (const Log& l : logs) {
    TemplateDump shown =
        browser.get("action=sessionList.bySessionId&sessionId=" + id(l.session) + "&sessionOther=" + l.view);
    EXPECT_EQ(shown.var("sessionOtherName"), l.name) << l.view;
    EXPECT_EQ(shown.var("OPERATIONMESSAGEPANEL"), std::nullopt) << l.view;
    const std::string details = shown.var("sessionOtherDetails").value_or("");
    // Each piece only has to occur somewhere in the details; on failure the whole text is printed.
    for (const std::string& piece : l.shows) EXPECT_NE(details.find(piece), std::string::npos) << l.view << ": " << details;
    EXPECT_EQ(received(), "history\nuserlevel\n" + l.line + "\n") << l.view;
  }

  // Statistics of a session that does not run are not asked for; a log
  // the server refuses shows the server's words and no table; a view
  // that does not exist shows nothing.
  TemplateDump notRunning = browser.get("action=sessionList.bySessionId&sessionId=" + id(3) + "&sessionOther=partialStatistics");
  EXPECT_EQ(notRunning.var("OPERATIONMESSAGEPANEL"), "get.log.sessions.not.running");
  EXPECT_EQ(notRunning.var("sessionOtherDetails"), std::nullopt);
  EXPECT_EQ(received(), "history\nuserlevel\n");

  TemplateDump refused = browser.get("action=sessionList.bySessionId&sessionId=NOPE&sessionOther=sessionLog");
  // The panel holds the server's reply line escaped for the page's script: ">" becomes \x3e and
  // the quotes are backslashed.
  EXPECT_EQ(refused.var("OPERATIONMESSAGEPANEL"), "VQ\\x3e 500 ERROR: unknown session \\'NOPE\\'");
  EXPECT_EQ(refused.var("sessionOtherDetails"), std::nullopt);
  EXPECT_EQ(refused.var("sessionOtherName"), std::nullopt);
  // The unknown id still gets a SESSION row, with an empty status, terminable, and node localhost.
  EXPECT_EQ(rowsOf(refused, "SESSION", {"STATUS", "terminable", "messageAction", "NODE"}),
            std::vector<std::string>{"1 You can terminate the session on VQ server. localhost"});  // STATUS ""
  EXPECT_EQ(received(), "history\nuserlevel\ngetlog --sessionid=\"NOPE\" --type=\"session\" \n");

  // An unknown view leaves the details empty and sends no request.
  TemplateDump unknown = browser.get("action=sessionList.bySessionId&sessionId=" + id(1) + "&sessionOther=other");
  EXPECT_EQ(unknown.var("sessionOtherDetails"), "");
  EXPECT_EQ(unknown.var("OPERATIONMESSAGEPANEL"), std::nullopt);
  EXPECT_EQ(received(), "history\nuserlevel\n");
}

TEST_F(SessionPages, SuspendAndTerminateSendOneLineEachAndReportRefusals) {
  received();
  TemplateDump suspended = browser.post(
      "", "action=sessionAction&op=Suspend&listSessionId=" + id(1) + "&listSessionId=&listSessionId=" + id(17));
  EXPECT_EQ(suspended.var("OPERATIONMESSAGE"), "suspend.sessions.ok");
  EXPECT_EQ(suspended.var("SERVEROPERATIONMESSAGE"), std::nullopt);
  EXPECT_EQ(received(), "suspend --sessionid=\"" + id(1) + "\"\nsuspend --sessionid=\"" + id(17) +
                            "\"\nhistory\nuserlevel\nuserlevel\n");
  EXPECT_EQ(statusOnServer(1), "Suspended");
  EXPECT_EQ(statusOnServer(17), "Suspended");
  // The list that follows shows the new statuses.
  EXPECT_EQ(suspended.var("SHOWLISTSESSION"), "1");
  const std::vector<std::string> rows = rowsOf(suspended, "SESSIONSLIST", {"SESSIONID", "STATUS"});
  EXPECT_NE(std::find(rows.begin(), rows.end(), id(1) + " Suspended"), rows.end());

  // A refusal does not stop the ids after it; the failed ones are named,
  // with the server's words.
  TemplateDump mixed = browser.post("", "action=sessionAction&op=Terminate&nextAction=sessionList.bySessionId"
                                        "&listSessionId=" + id(3) + "&listSessionId=" + id(2));
  // The failed ids follow the message key after "-- separator --". The server's words arrive with
  // their apostrophes as &#39; and a <br> at the end.
  EXPECT_EQ(mixed.var("OPERATIONMESSAGE"), "last.operation.failed-- separator --" + id(3));
  EXPECT_EQ(mixed.var("SERVEROPERATIONMESSAGE"),
            " ERROR: session &#39;" + id(3) + "&#39; has already ended.<br>");
  // The detail page that follows asks for userlevel once, not twice as the list does.
  EXPECT_EQ(received(), "terminate --sessionid=\"" + id(3) + "\"\nterminate --sessionid=\"" + id(2) +
                            "\"\nhistory\nuserlevel\n");
  EXPECT_EQ(statusOnServer(2), "Terminated");
  EXPECT_EQ(statusOnServer(3), "Finished");
  // nextAction chose the detail of the first ticked session.
  EXPECT_EQ(mixed.var("thisSessionId"), id(3));

  // The user's page road ends on that user's page.
  TemplateDump userRoad = browser.post("", "action=sessionAction&op=Suspend&nextAction=userList.byUserName"
                                           "&userName=bob&listSessionId=" + id(4));
  EXPECT_EQ(userRoad.var("OPERATIONMESSAGE"), "last.operation.failed-- separator --" + id(4));
  EXPECT_EQ(userRoad.var("SHOWSINGLEUSER"), "1");
  EXPECT_EQ(rowsOf(userRoad, "USER", {"USERNAME"}), std::vector<std::string>{"bob"});
  // Discards what the user page asked for, so the next check sees only the next request.
  received();

  // One value in the query string works as well as a list.
  TemplateDump fromQuery = browser.get("action=sessionSuspend&listSessionId=" + id(6));
  EXPECT_EQ(fromQuery.var("OPERATIONMESSAGE"), "last.operation.failed-- separator --" + id(6));
  EXPECT_EQ(received(), "suspend --sessionid=\"" + id(6) + "\"\n");
}

TEST_F(SessionPages, AnIdThatCannotNameOneSessionIsRefusedAndTheOthersAreSent) {
  received();
  struct Case {
    const char* what;
    const char* action;
    std::string refusedId;  // ticked first, never sent
    int sentId;             // ticked next, sent and done
    const char* word;
  } cases[] = {
      {"suspend, two ids in one value", "sessionSuspend", id(1) + "," + id(4), 17, "suspend"},
      {"terminate, two ids in one value", "sessionTerminate", id(2) + "," + id(6), 8, "terminate"},
      {"suspend, a double quote", "sessionSuspend", id(17) + "\"", 1, "suspend"},
      {"terminate, a backslash at the end", "sessionTerminate", id(9) + "\\", 9, "terminate"},
  };
  for (const Case& c : cases) {
    TemplateDump shown = browser.post("", std::string("action=") + c.action + "&listSessionId=" +
                                              formValue(c.refusedId) + "&listSessionId=" + id(c.sentId));
    // A trailing backslash as in id(9) + "\" appears in the message as two backslashes.
    std::string named;  // as the page's script reads it: a backslash doubled
    for (char ch : c.refusedId) named += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
    EXPECT_EQ(shown.var("OPERATIONMESSAGE"), "last.operation.failed-- separator --" + named) << c.what;
    EXPECT_EQ(shown.var("SERVEROPERATIONMESSAGE"), std::nullopt) << c.what;
    // Only the good id's line reaches the server, and these actions load no page afterwards.
    EXPECT_EQ(received(), std::string(c.word) + " --sessionid=\"" + id(c.sentId) + "\"\n") << c.what;
  }
  // Sessions 4 and 6 keep their starting statuses, which proves the comma-joined values were never
  // split and sent.
  EXPECT_EQ(statusOnServer(4), "Suspended");
  EXPECT_EQ(statusOnServer(6), "Connecting");
}

TEST_F(SessionPages, NothingTickedSendsNothing) {
  received();
  struct Case {
    const char* what;
    std::string query;
    std::string body;
    const char* variable;
    // The operation forms go on to the list and ask for history and userlevel twice; the
    // standalone actions ask for nothing.
    std::string followUp;  // what the page after the operation asks
  } cases[] = {
      {"suspend, no field", "", "action=sessionAction&op=Suspend", "OPERATIONMESSAGE", "history\nuserlevel\nuserlevel\n"},
      {"terminate, empty ids", "", "action=sessionAction&op=Terminate&listSessionId=&listSessionId=", "OPERATIONMESSAGE",
       "history\nuserlevel\nuserlevel\n"},
      {"suspend alone", "action=sessionSuspend", "", "OPERATIONMESSAGE", ""},
      {"broadcast, no field", "", "action=sessionAction&op=Broadcast&message=hi", "OPERATIONMESSAGEPANEL",
       "history\nuserlevel\nuserlevel\n"},
      {"broadcast alone", "action=broadcastMessage&message=hi", "", "OPERATIONMESSAGEPANEL", ""},
  };
  for (const Case& c : cases) {
    // An empty body means a GET with the query, otherwise a POST.
    TemplateDump shown = c.body.empty() ? browser.get(c.query) : browser.post(c.query, c.body);
    EXPECT_EQ(shown.var(c.variable), "sessions.none.selected") << c.what;
    EXPECT_EQ(shown.var("SHOWERRORPAGE"), std::nullopt) << c.what;
    EXPECT_EQ(received(), c.followUp) << c.what;
  }
}

TEST_F(SessionPages, MessagesToTickedSessionsAndToEverySession) {
  received();
  struct Case {
    const char* what;
    std::string body;
    const char* panel;
    std::optional<std::string> serverWords;
    std::string sent;  // the operation's line, "" for none
    // Ticked ids go into one message line, joined by a comma; with nothing ticked the text is
    // broadcast. The CRLF in the first case arrives as a space.
    std::optional<std::string> detailOf;  // the follow-up detail, or the whole list
  } cases[] = {
      {"two ticked sessions, a multi-line text", "listSessionId=" + id(1) + "&listSessionId=" + id(4) +
           "&message=" + formValue("Back in\r\nfive minutes"),
       "send.sessions.message.ok", std::nullopt,
       "message --sessionid=\"" + id(1) + "," + id(4) + "\" --message=\"Back in five minutes\" ", id(1)},
      {"every session", "listSessionId=&message=" + formValue("Maintenance at noon"), "send.sessions.message.ok",
       std::nullopt, "broadcast --message=\"Maintenance at noon\" ", std::nullopt},
      {"a session that cannot receive it", "listSessionId=" + id(3) + "&message=hi", "last.operation.failed",
       " ERROR: session &#39;" + id(3) + "&#39; cannot receive messages.<br>",
       "message --sessionid=\"" + id(3) + "\" --message=\"hi\" ", id(3)},
      {"an empty message to every session", "listSessionId=&message=", "last.operation.failed",
       " ERROR: the message is empty.<br>", "broadcast --message=\"\" ", std::nullopt},
      {"a double quote", "listSessionId=&message=" + formValue("say \"hi\""), "sessions.message.invalid",
       std::nullopt, "", std::nullopt},
      {"a control character", "listSessionId=" + id(1) + "&message=" + formValue("a\tb"), "sessions.message.invalid",
       std::nullopt, "", id(1)},
      {"longer than a line", "listSessionId=&message=" + std::string(4096, 'x'), "operation.line.too.long",
       std::nullopt, "", std::nullopt},
      {"a ticked value that names two sessions", "listSessionId=" + formValue(id(1) + "," + id(4)) + "&message=hi",
       "sessions.id.invalid", std::nullopt, "", id(1) + "," + id(4)},
      {"a ticked id with a double quote", "listSessionId=" + id(4) + "&listSessionId=" + formValue("S\"1") +
           "&message=hi",
       "sessions.id.invalid", std::nullopt, "", id(4)},
      {"a ticked id that ends in a backslash", "listSessionId=" + formValue(id(1) + "\\") + "&message=hi",
       "sessions.id.invalid", std::nullopt, "", id(1) + "\\"},
      {"a message that ends in a backslash", "listSessionId=&message=" + formValue("see C:\\"),
       "sessions.message.invalid", std::nullopt, "", std::nullopt},
      {"a backslash inside the message stays", "listSessionId=" + id(1) + "&message=" + formValue("a\\b"),
       "send.sessions.message.ok", std::nullopt, "message --sessionid=\"" + id(1) + "\" --message=\"a\\b\" ", id(1)},
  };
  // Invalid text or ids are rejected before anything is sent, with their own message keys. A
  // message of 4096 characters exceeds the line limit.
  for (const Case& c : cases) {
    TemplateDump shown = browser.post("", "action=sessionAction&op=Broadcast&" + c.body);
    EXPECT_EQ(shown.var("OPERATIONMESSAGEPANEL"), c.panel) << c.what;
    EXPECT_EQ(shown.var("doneActionSendMessage"), "1") << c.what;
    EXPECT_EQ(shown.var("SERVEROPERATIONMESSAGE"), c.serverWords) << c.what;
    // A follow-up detail (the first ticked value, even an invalid one) asks userlevel once; the
    // whole list asks twice.
    const std::string followUp = c.detailOf ? "history\nuserlevel\n" : "history\nuserlevel\nuserlevel\n";
    EXPECT_EQ(received(), (c.sent.empty() ? "" : c.sent + "\n") + followUp) << c.what;
    EXPECT_EQ(shown.var("thisSessionId"), c.detailOf) << c.what;
    EXPECT_EQ(shown.var("SHOWLISTSESSION"), c.detailOf ? std::nullopt : std::optional<std::string>("1")) << c.what;
  }
  // The server kept the messages it accepted.
  const std::string kept = tree.readFile(testsupport::standinFile("localhost", "22", "messages"));
  EXPECT_NE(kept.find(id(4) + "|"), std::string::npos);
  EXPECT_NE(kept.find("|Maintenance at noon"), std::string::npos);
}

TEST_F(SessionPages, RefusalsOfTheServerAreToldWithItsWords) {
  struct Case {
    const char* what;
    const char* faults;
    std::string query;
    std::optional<std::string> message;      // OPERATIONMESSAGE
    std::optional<std::string> serverWords;  // SERVEROPERATIONMESSAGE
    std::optional<std::string> logPanel;     // OPERATIONMESSAGEPANEL
    std::optional<std::string> logName;      // sessionOtherName
    std::string sent;
    // loaded expects LOADINGCOMPLETE 1 only when the history itself was served, as in the
    // failure-head case.
    bool loaded = false;  // the history
  } cases[] = {
      // A refused history is a failure with the server's words, asked for
      // once; the list it cannot show is empty, not "loaded".
      {"the whole history", "deny history\n", "action=sessionList", "last.operation.failed",
       " ERROR: permission denied.<br>", std::nullopt, std::nullopt, "history\nuserlevel\nuserlevel\n"},
      {"one user's sessions", "deny history\n", "action=sessionList.byUserName&userName=alice",
       "last.operation.failed", " ERROR: permission denied.<br>", std::nullopt, std::nullopt,
       "history\nuserlevel\n"},
      {"a session's detail", "deny history\n",
       "action=sessionList.bySessionId&sessionId=" + id(1) + "&sessionOther=sessionLog", "last.operation.failed",
       " ERROR: permission denied.<br>", std::nullopt, "Session log",
       "history\nuserlevel\ngetlog --sessionid=\"" + id(1) + "\" --type=\"session\" \n"},
      // A log whose head is a failure line is no log: the server's words
      // show, no table.
      {"a log with a failure head", "failhead getlog\n",
       "action=sessionList.bySessionId&sessionId=" + id(1) + "&sessionOther=sessionLog", std::nullopt, std::nullopt,
       "VQ\\x3e 593 ERROR: data incomplete", std::nullopt,
       "history\nuserlevel\ngetlog --sessionid=\"" + id(1) + "\" --type=\"session\" \n", true},
      // The outcome of an operation stays; the refused list adds the
      // server's words.
      {"a suspend, then a refused history", "deny history\n", "action=sessionAction&op=Suspend&listSessionId=" + id(1),
       "suspend.sessions.ok", " ERROR: permission denied.<br>", std::nullopt, std::nullopt,
       "suspend --sessionid=\"" + id(1) + "\"\nhistory\nuserlevel\nuserlevel\n"},
  };
  received();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Faults are set before each request: "deny history" refuses the history, and "failhead
    // getlog" makes getlog answer with a failure head line.
    servers.setFaults("localhost", "22", c.faults);
    TemplateDump shown = browser.get(c.query);
    EXPECT_EQ(shown.var("OPERATIONMESSAGE"), c.message);
    EXPECT_EQ(shown.var("SERVEROPERATIONMESSAGE"), c.serverWords);
    EXPECT_EQ(shown.var("LOADINGCOMPLETE"), c.loaded ? std::optional<std::string>("1") : std::nullopt);
    EXPECT_EQ(shown.var("OPERATIONMESSAGEPANEL"), c.logPanel);
    EXPECT_EQ(shown.var("sessionOtherName"), c.logName);
    // Whenever a panel reports a failure, no details table may be shown.
    if (c.logPanel) {
      EXPECT_EQ(shown.var("sessionOtherDetails"), std::nullopt);
    }
    // A history that could not be loaded must list no sessions.
    if (!c.loaded) {
      EXPECT_EQ(listedIds(shown), std::vector<std::string>{});
    }
    EXPECT_EQ(shown.var("SHOWERRORPAGE"), std::nullopt);
    EXPECT_EQ(received(), c.sent);
  }
  // Clears the faults so the logout in TearDown meets a server without them.
  servers.setFaults("localhost", "22", "");
}

TEST_F(SessionPages, DetailsWithNothingTickedShowsTheWholeList) {
  // Details with no session ticked falls back to the first page of the whole list.
  TemplateDump shown = browser.post("", "action=sessionAction&op=Details");
  EXPECT_EQ(shown.var("SHOWLISTSESSION"), "1");
  EXPECT_EQ(shown.var("SHOWSINGLESESSION"), std::nullopt);
  EXPECT_EQ(listedIds(shown).size(), 10u);
  // Ticking session 5 opens its detail with carol's two sessions, 5 checked and 16 unchecked.
  TemplateDump ticked = browser.post("", "action=sessionAction&op=Details&listSessionId=" + id(5));
  EXPECT_EQ(ticked.var("thisSessionId"), id(5));
  EXPECT_EQ(rowsOf(ticked, "SESSIONSLIST", {"SESSIONID", "CHECKED_SESSION"}),
            (std::vector<std::string>{id(5) + " checked", id(16) + " "}));
  // An op the dispatcher does not know does nothing.
  TemplateDump other = browser.post("", "action=sessionAction&op=Nope&listSessionId=" + id(5));
  // An unknown op shows neither the list nor an operation message.
  EXPECT_EQ(other.var("SHOWLISTSESSION"), std::nullopt);
  EXPECT_EQ(other.var("OPERATIONMESSAGE"), std::nullopt);
}

}  // namespace
