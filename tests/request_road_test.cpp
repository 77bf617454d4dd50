// The pieces of the request road inside one process: the action chain,
// text lists, the server data object and its pools, the connected-servers
// bookkeeping, the lost-connection road and the forked pool's release of
// the request's resources.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "managerdb/DatabaseBootstrap.h"
#include "managerdb/SessionLock.h"
#include "managerdb/SessionStore.h"
#include "serverdata/ManagerRecordKeys.h"
#include "serverdata/VQServerData.h"
#include "startup/ConfigStore.h"
#include "startup/Exception/Exceptions.h"
#include "startup/VIVerezidLog.h"
#include "tests/support/CgiRunner.h"
#include "tests/support/TemplateDump.h"
#include "web/ConnectedServers.h"
#include "web/HttpSession.h"
#include "web/InitSibling.h"
#include "web/PageHandler.h"
#include "web/RequestContext.h"
#include "web/RequestRoad.h"
#include "web/ResponseHeaders.h"
#include "web/ResponseOutput.h"
#include "web/TextList.h"

namespace {

using Map = CacheValue::Map;
using Main::ParameterMap;
using Main::ParameterText;

const std::string kSession = "InProcessSessionIdOfThirtyTwoChr";

// Filled by captureLog and read by logged. SetUp empties it, and a test that checks several calls
// clears it between them, so an earlier line cannot satisfy a later check.
std::vector<std::pair<std::string, std::string>> logLines;  // level word, text
// Splits at the first ": ", so "DEBUG: Server version 3" becomes ("DEBUG", "Server version 3"). A
// line without ": " is kept whole as the level, with empty text. The first argument is not used.
void captureLog(const std::string&, const std::string& text) {
  std::size_t colon = text.find(": ");
  logLines.emplace_back(text.substr(0, colon), colon == std::string::npos ? "" : text.substr(colon + 2));
}

// The level must match exactly, but the text only has to be a prefix (rfind at position 0 is a
// starts-with test), so "Unknown server - version " matches whatever version follows it.
bool logged(const std::string& level, const std::string& text) {
  for (const auto& [l, t] : logLines)
    if (l == level && t.rfind(text, 0) == 0) return true;
  return false;
}

// The table pins the edges. With no dot the rest repeats the whole chain, and an empty part
// between dots survives in the rest ("a..b" leaves ".b"). A leading dot gives an empty first name,
// while a chain of nothing but dots, or an empty one, gives no first name.
TEST(ActionChain, ShiftNextMethodSplitsOffTheFirstName) {
  struct Case {
    const char* chain;
    std::optional<std::string> first;
    std::string rest;
  } cases[] = {
      {"sessionList.byUserName", "sessionList", "byUserName"},
      {"sessionList", "sessionList", "sessionList"},
      {"a.b.c", "a", "b.c"},
      {"a..b", "a", ".b"},
      {"a.", "a", ""},
      {".byUserName", "", "byUserName"},
      {"", std::nullopt, ""},
      {".", std::nullopt, ""},
      {"...", std::nullopt, ".."},
  };
  // Each expectation streams the chain, so a failing row names itself.
  for (const Case& c : cases) {
    auto [first, rest] = Actions::shiftNextMethod(c.chain);
    EXPECT_EQ(first, c.first) << c.chain;
    EXPECT_EQ(rest, c.rest) << c.chain;
  }
}

// Lookup is exact and case sensitive ("__deletesession" misses), and helpers that actions call,
// such as setLoggedTo, cannot be reached as page actions.
TEST(ActionChain, OnlyPageActionsAreInTheTable) {
  EXPECT_NE(Actions::findPageHandler("__deleteSession"), nullptr);
  for (const char* name : {"", "__deletesession", "setLoggedTo", "generate_process_cookie", "shiftNextMethod"})
    EXPECT_EQ(Actions::findPageHandler(name), nullptr) << name;
}

// Items are split on ';'. A trailing run of empty items is dropped ("a;;;" gives one item, ";;"
// gives none), while leading and inner empty items stay (";a;" gives "" and "a").
TEST(TextList, ReadsItemsAndGivesEmptyBeyondTheEnd) {
  struct Case {
    const char* text;
    std::vector<std::string> items;
  } cases[] = {
      {"s1;s2;", {"s1", "s2"}},  {"s1;s2", {"s1", "s2"}}, {"", {}},          {";;", {}},
      {"a;;b;", {"a", "", "b"}}, {";a;", {"", "a"}},      {"a;;;", {"a"}},
  };
  for (const Case& c : cases) {
    Web::TextList list(c.text);
    ASSERT_EQ(list.size(), c.items.size()) << c.text;
    for (std::size_t i = 0; i < c.items.size(); ++i) EXPECT_EQ(list.at(i), c.items[i]) << c.text;
    // Reading past the end, at the size or far beyond it, yields an empty string rather than
    // failing.
    EXPECT_EQ(list.at(c.items.size()), "") << c.text;
    EXPECT_EQ(list.at(99), "") << c.text;
  }
  // find compares whole items and returns the first index of a repeated one: h1 is 0 though it
  // recurs at 2. A miss, even a prefix such as "h", returns the size, here 3.
  Web::TextList hosts("h1;h2;h1;");
  EXPECT_EQ(hosts.find("h1"), 0u);
  EXPECT_EQ(hosts.find("h2"), 1u);
  EXPECT_EQ(hosts.find("h"), 3u);
}

// Double quotes and control bytes go (newline, carriage return, NUL, tab, ESC, DEL). Printable
// text stays, including '<', '&' and the single quote, and bytes of 0x80 and up survive, so UTF-8
// passes whole. Once ESC is dropped its "[0m" remains. The NUL row uses the length constructor so
// the byte is really in the string.
TEST(VQServerDataEscape, RemovesQuotesAndControlCharacters) {
  struct Case {
    std::string value;
    std::string escaped;
  } cases[] = {
      {"", ""},
      {"0", "0"},
      {"plain value", "plain value"},
      {"say \"hi\"\nnow", "say hinow"},
      {"a\r\nb", "ab"},
      {std::string("nul\0byte", 8), "nulbyte"},
      {"tab\there\x1b[0m\x7f", "tabhere[0m"},
      {"\"\"\n", ""},
      {"it's <b>&amp;</b> caf\xc3\xa9", "it's <b>&amp;</b> caf\xc3\xa9"},
  };
  // The value goes into the failure message, so a failing row can be found again.
  for (const Case& c : cases) EXPECT_EQ(VQServerData::__escape(c.value), c.escaped) << c.value;
}

// A session database of its own, opened the way a request opens it, and a
// request context.
class RequestPieces : public ::testing::Test {
 protected:
  // The log level and the capture sink come first, so lines written while the pieces are built are
  // caught. The session path and id are defined before the session database is created and opened,
  // and the request context is built last, on the opened session.
  void SetUp() override {
    CONFIG.clear();
    Main::fillDefaults();
    CONFIG.define("SessionLogLevel", "DEBUG");
    VIVerezidLog::setSink(captureLog);
    logLines.clear();
    CONFIG.define("CGI::Session.db.path", tree.sessionDb());
    CONFIG.define("CGI::SessionId", kSession);
    CONFIG.define("viverezid.host", "console.example.test");
    CONFIG.define("viverezid.port", "8080");
    CONFIG.define("TemplatePath", testsupport::testTemplatesDir());
    ManagerDB::createManagerSessionDB(tree.sessionDb());
    ManagerDB::DBSessionInit();
    request.emplace();
  }
  // Undoes SetUp in reverse: the context goes before the database handles it may use, and the sink
  // is detached so later suites do not write into logLines.
  void TearDown() override {
    request.reset();
    ManagerDB::DBHandlerPool().clear();
    VIVerezidLog::setSink(nullptr);
  }

  // The end of this request and the start of the next one.
  void nextRequest() {
    // Write-back must report Stored, so whatever the test put in the caches is in the database
    // before the context is dropped. The new context then reads it back, which is how the tests
    // see what survives a request.
    ASSERT_EQ(SessionStore::current()->writeBack(), SessionStore::WriteBack::Stored);
    request.reset();
    request.emplace();
  }

  // The manager object lives in the current request context, so after nextRequest callers fetch
  // the record again rather than keep an earlier reference.
  VQCache& managerRecord() { return Actions::getManagerData().cache(); }

  // Getting a server object and the process cookie both read these two settings, so this picks the
  // host the request works on.
  void setWorkingServer(const std::string& host, const std::string& port) {
    CONFIG.define("vqserver.host", host);
    CONFIG.define("vqserver.port", port);
  }

  testsupport::TestTree tree;
  // Optional so nextRequest can destroy the context and build a fresh one in place.
  std::optional<Web::RequestContext> request;
  BrowserSession session;
};

// The record id keeps the arguments almost as given, while the fields fall back. An empty host, or
// "0", keeps its text in the id ("vq_S__22", "vq_S_0_22"), but the field takes vqserver.host, else
// 127.0.0.1. A port of "abc" is 0 in the id, while the field takes vqserver.port, else 22. An
// empty port is 22 in both, " 44x" reads as 44, and an empty session id becomes "0".
TEST_F(RequestPieces, ServerDataRecordIdAndFields) {
  struct Case {
    const char* host;
    const char* port;
    const char* sessionId;
    const char* configuredHost;
    const char* configuredPort;
    const char* recordId;
    const char* fieldHost;
    long long fieldPort;
    const char* fieldSession;
  } cases[] = {
      {"h1", "2222", "S", "", "", "vq_S_h1_2222", "h1", 2222, "S"},
      {"h1", "", "S", "", "", "vq_S_h1_22", "h1", 22, "S"},
      {"h1", " 44x", "", "", "", "vq_0_h1_44", "h1", 44, "0"},
      {"", "22", "S", "cfg", "23", "vq_S__22", "cfg", 22, "S"},
      {"", "22", "S", "", "", "vq_S__22", "127.0.0.1", 22, "S"},
      {"0", "22", "S", "cfg", "", "vq_S_0_22", "cfg", 22, "S"},
      {"h2", "abc", "S", "", "2323", "vq_S_h2_0", "h2", 2323, "S"},
      {"h2", "abc", "S", "", "", "vq_S_h2_0", "h2", 22, "S"},
  };
  // The fallbacks are read when the object is built, so the settings are changed before each
  // construction.
  for (const Case& c : cases) {
    setWorkingServer(c.configuredHost, c.configuredPort);
    VQServerData data(c.host, c.port, c.sessionId);
    EXPECT_EQ(data.recordId(), c.recordId) << c.recordId;
    EXPECT_EQ(data.host(), c.fieldHost) << c.recordId;
    EXPECT_EQ(data.port(), c.fieldPort) << c.recordId;
    EXPECT_EQ(data.sessionId(), c.fieldSession) << c.recordId;
    // Building the object opens no connection.
    EXPECT_EQ(data.commander(), nullptr) << c.recordId;
    // The log quotes the host argument as passed, not the resolved one.
    EXPECT_TRUE(logged("DEBUG", std::string("VQServerData configured for host:'") + c.host + "'")) << c.recordId;
  }
}

TEST_F(RequestPieces, PoolsKeepOneObjectPerHost) {
  setWorkingServer("h1", "22");
  // The pool is keyed by host alone, so the later lookup with port 2222 returns this h1 object,
  // whose id still ends in _22.
  VQServerData& first = Actions::getVQServerData(session);
  EXPECT_EQ(first.recordId(), "vq_" + kSession + "_h1_22");
  // Another port on the same host: the pool is keyed by host alone.
  setWorkingServer("h1", "2222");
  EXPECT_EQ(&Actions::getVQServerData(session), &first);
  setWorkingServer("h2", "2222");
  VQServerData& second = Actions::getVQServerData(session);
  EXPECT_NE(&second, &first);
  EXPECT_EQ(second.recordId(), "vq_" + kSession + "_h2_2222");

  // The manager object's id is "VIVerezid-" plus viverezid.host, then viverezid.port. A lookup by
  // that name with another port returns the same object, and the two pools count h1 and h2 apart
  // from it.
  VQServerData& manager = Actions::getManagerData();
  EXPECT_EQ(manager.recordId(), "vq_" + kSession + "_VIVerezid-console.example.test_8080");
  EXPECT_EQ(&Actions::getVIVerezidData("VIVerezid-console.example.test", "1"), &manager);
  EXPECT_EQ(request->serverData.size(), 2u);
  EXPECT_EQ(request->viverezidData.size(), 1u);

  // A record that cannot be opened leaves the pool as it was.
  ManagerDB::DBHandlerPool().clear();
  setWorkingServer("h3", "22");
  EXPECT_THROW(Actions::getVQServerData(session), Exception::Error);
  EXPECT_EQ(request->serverData.count("h3"), 0u);
}

// isLoggedIn returns the login field of loginHash, or "" when there is none. The login survives
// the request boundary, and deleteSession clears it at once and leaves loginHash expired in the
// stored record.
TEST_F(RequestPieces, LoginAndDeletionOfTheServerRecord) {
  setWorkingServer("h1", "22");
  VQServerData& data = Actions::getVQServerData(session);
  EXPECT_EQ(data.isLoggedIn(), "");
  data.cache().store("loginHash", Map{{"login", "admin"}});
  EXPECT_EQ(data.isLoggedIn(), "admin");
  nextRequest();

  VQServerData& again = Actions::getVQServerData(session);
  EXPECT_EQ(again.isLoggedIn(), "admin");
  again.deleteSession();
  EXPECT_EQ(again.isLoggedIn(), "");
  nextRequest();
  EXPECT_EQ(Actions::getVQServerData(session).isLoggedIn(), "");
  EXPECT_TRUE(Actions::getVQServerData(session).cache().isExpired("loginHash"));
}

// Logging out a guest blanks every field of the login entry except user_is_guest, and every field
// of that guest's server entry. It leaves the connected list alone and returns 1. The checks run
// after write-back, on the stored record.
TEST_F(RequestPieces, ManagerLogoutClearsTheLoginAndTheGuestList) {
  const Map connected{{"server_name", "n1;"}, {"server_host", "h1;"}, {"server_port", "22;"}};
  VQCache& record = managerRecord();
  record.store("viverezid", Map{{"userislogged", "1"},
                                {"username", "guest1"},
                                {"user_is_guest", "1"},
                                {"isadmin", "0"},
                                {"manager_profile", "p"}});
  record.store(ManagerRecord::guestKey("guest1"),
               Map{{"server_name", "g1;"}, {"server_host", "h1;"}, {"server_port", "22;"}});
  record.store("Connected_Servers_List", connected);
  EXPECT_EQ(Actions::getManagerData().viverezid_logout(std::string("guest1")), 1);
  nextRequest();

  VQCache& after = managerRecord();
  EXPECT_EQ(*after.retrieve("viverezid"), CacheValue(Map{{"userislogged", ""},
                                                          {"username", ""},
                                                          {"user_is_guest", "1"},
                                                          {"isadmin", ""},
                                                          {"manager_profile", ""}}));
  EXPECT_EQ(*after.retrieve(ManagerRecord::guestKey("guest1")),
            CacheValue(Map{{"server_name", ""}, {"server_host", ""}, {"server_port", ""}}));
  EXPECT_EQ(*after.retrieve("Connected_Servers_List"), CacheValue(connected));

  // No user name: only the login is touched; no login entry: none is made.
  after.store(ManagerRecord::guestKey("guest1"), Map{{"server_host", "h1;"}});
  EXPECT_EQ(Actions::getManagerData().viverezid_logout(std::nullopt), 1);
  EXPECT_EQ(*after.retrieve(ManagerRecord::guestKey("guest1")), CacheValue(Map{{"server_host", "h1;"}}));
  // A record that has no viverezid entry gets none from logout, yet the named guest's entry is
  // present afterwards.
  VQServerData other("other", "1", kSession);
  other.viverezid_logout(std::string("bob"));
  EXPECT_EQ(other.cache().retrieve("viverezid"), nullptr);
  EXPECT_NE(other.cache().retrieve(ManagerRecord::guestKey("bob")), nullptr);
}

// name always becomes the place given, and vqmanager is kept. Of these rows, only the one with
// page "sessionList.byUserName" moves vqserver; "0", "" and no page leave hOld. current_page holds
// the page given, or a null value.
TEST_F(RequestPieces, SetLoggedToRecordsWhereTheUserWorks) {
  const Map before{{"name", "old"}, {"vqmanager", "viverezid"}, {"vqserver", "hOld"}};
  struct Case {
    const char* where;
    std::optional<std::string> page;
    Map loggedTo;
  } cases[] = {
      {"viverezid", std::nullopt, {{"name", "viverezid"}, {"vqmanager", "viverezid"}, {"vqserver", "hOld"}}},
      {"viverezid", "showManager", {{"name", "viverezid"}, {"vqmanager", "viverezid"}, {"vqserver", "hOld"}}},
      {"h1", "sessionList.byUserName", {{"name", "h1"}, {"vqmanager", "viverezid"}, {"vqserver", "h1"}}},
      {"h1", "0", {{"name", "h1"}, {"vqmanager", "viverezid"}, {"vqserver", "hOld"}}},
      {"h1", "", {{"name", "h1"}, {"vqmanager", "viverezid"}, {"vqserver", "hOld"}}},
      {"vqserver", std::nullopt, {{"name", "vqserver"}, {"vqmanager", "viverezid"}, {"vqserver", "hOld"}}},
  };
  for (const Case& c : cases) {
    VQCache& record = managerRecord();
    record.store("check_loggedTo", before);
    record.store("current_page", Map{{"page", "oldPage"}});
    // nextRequest runs before the checks, so they read the persisted entries.
    Actions::setLoggedTo(session, c.where, c.page);
    nextRequest();
    EXPECT_EQ(*managerRecord().retrieve("check_loggedTo"), CacheValue(c.loggedTo)) << c.where;
    EXPECT_EQ(*managerRecord().retrieve("current_page"), CacheValue(Map{{"page", c.page ? CacheValue(*c.page) : CacheValue()}}))
        << c.where;
  }
  // A record without the entries gets them.
  managerRecord().deleteSession();
  nextRequest();
  Actions::setLoggedTo(session, "h2", std::string("confVQServer"));
  EXPECT_EQ(*managerRecord().retrieve("check_loggedTo"), CacheValue(Map{{"name", "h2"}, {"vqserver", "h2"}}));
}

// The cookie is the sequenceid of the working host's entry. An empty stored value comes back
// empty, while an entry without the field, an unknown host and an empty host all give none.
TEST_F(RequestPieces, ProcessCookieFollowsTheWorkingHost) {
  VQCache& record = managerRecord();
  record.store(ManagerRecord::hostKey("h1"), Map{{"sequenceid", "cookie-of-h1-21chars"}});
  record.store(ManagerRecord::hostKey("h2"), Map{{"sequenceid", "cookie-of-h2-21chars"}});
  record.store(ManagerRecord::hostKey("h3"), Map{{"sequenceid", ""}});
  record.store(ManagerRecord::hostKey("h4"), Map{});
  struct Case {
    const char* host;
    std::optional<std::string> cookie;
  } cases[] = {
      {"h1", "cookie-of-h1-21chars"}, {"h2", "cookie-of-h2-21chars"}, {"h3", ""},
      {"h4", std::nullopt},           {"h9", std::nullopt},           {"", std::nullopt},
  };
  for (const Case& c : cases) {
    setWorkingServer(c.host, "22");
    EXPECT_EQ(Actions::generate_process_cookie(), c.cookie) << c.host;
  }
}

// Hosts and user names never land on the fixed entries, nor on each other.
TEST_F(RequestPieces, HostAndUserEntriesStayApartFromTheFixedOnes) {
  // Names equal to the fixed keys, to "_SESSION_ATIME", or shaped like keys already made all go
  // through both key makers. Each key must differ from every fixed key and from the keys of every
  // other name.
  const std::vector<std::string> fixed = {"viverezid", "check_loggedTo", "current_page", "Connected_Servers_List"};
  std::vector<std::string> names = fixed;
  names.push_back("_SESSION_ATIME");
  names.push_back("host:x");
  names.push_back("guest:x");
  for (const std::string& name : names) {
    const std::string host = ManagerRecord::hostKey(name), guest = ManagerRecord::guestKey(name);
    EXPECT_NE(host, guest) << name;
    for (const std::string& key : fixed) {
      EXPECT_NE(host, key) << name;
      EXPECT_NE(guest, key) << name;
    }
    for (const std::string& other : names) {
      if (other == name) continue;
      EXPECT_NE(host, ManagerRecord::guestKey(other)) << name << " " << other;
      EXPECT_NE(host, ManagerRecord::hostKey(other)) << name << " " << other;
    }
  }
  // Storing under hostKey("check_loggedTo") must leave the real check_loggedTo entry as it was,
  // and both odd hosts still find their own cookie.
  VQCache& record = managerRecord();
  record.store("check_loggedTo", Map{{"vqserver", "h1"}});
  record.store(ManagerRecord::hostKey("check_loggedTo"), Map{{"sequenceid", "c"}});
  ASSERT_NE(record.store(ManagerRecord::hostKey("_SESSION_ATIME"), Map{{"sequenceid", "d"}}), nullptr);
  setWorkingServer("check_loggedTo", "22");
  EXPECT_EQ(Actions::generate_process_cookie(), "c");
  setWorkingServer("_SESSION_ATIME", "22");
  EXPECT_EQ(Actions::generate_process_cookie(), "d");
  EXPECT_EQ(*record.retrieve("check_loggedTo"), CacheValue(Map{{"vqserver", "h1"}}));
}

// The ragged lists show that items are matched by index. h2 is the second host, but the name and
// port lists have nothing there ("22;;" drops its trailing empty item), so both come back empty.
TEST_F(RequestPieces, SearchesThroughTheServerLists) {
  const CacheValue connected(Map{{"server_name", "n1;n2;"}, {"server_host", "h1;h2;"}, {"server_port", "22;2222;"}});
  const CacheValue ragged(Map{{"server_name", "n1;"}, {"server_host", "h1;h2;h3;"}, {"server_port", "22;;"}});
  using Place = Actions::ServerPlace;
  struct Case {
    const CacheValue* entry;
    std::optional<std::string> host;
    std::optional<Place> found;
  } cases[] = {
      {&connected, "h2", Place{"n2", "h2", "2222"}},
      {&connected, "h1", Place{"n1", "h1", "22"}},
      {&connected, "h3", std::nullopt},
      {&connected, "n1", std::nullopt},
      {&connected, "", std::nullopt},
      {&connected, std::nullopt, std::nullopt},
      {&ragged, "h2", Place{"", "h2", ""}},
      {&ragged, "h3", Place{"", "h3", ""}},
      {nullptr, "h1", std::nullopt},
  };
  for (const Case& c : cases) {
    // Only the host list is searched, so a name such as "n1" finds nothing. An empty or missing
    // host, or no entry, gives none.
    EXPECT_EQ(Actions::search_vqserver_data(c.entry, c.host), c.found) << c.host.value_or("(none)");
  }

  // The guest search reads the entry under guestKey of the user in the manager record, so an
  // unknown or missing user gives none.
  VQServerData& manager = Actions::getManagerData();
  manager.cache().store(ManagerRecord::guestKey("guest1"), *connected.asMap());
  EXPECT_EQ(Actions::search_vqserver_for_guest_user(manager, std::string("guest1"), std::string("h2")),
            Place({"n2", "h2", "2222"}));
  EXPECT_EQ(Actions::search_vqserver_for_guest_user(manager, std::string("guest1"), std::string("h3")), std::nullopt);
  EXPECT_EQ(Actions::search_vqserver_for_guest_user(manager, std::string("guest2"), std::string("h2")), std::nullopt);
  EXPECT_EQ(Actions::search_vqserver_for_guest_user(manager, std::nullopt, std::string("h2")), std::nullopt);

  // Names are compared, not hosts.
  EXPECT_FALSE(Actions::currentserverisloggedin("n2", "any"));
  manager.cache().store("Connected_Servers_List", *connected.asMap());
  EXPECT_TRUE(Actions::currentserverisloggedin("n2", "any"));
  EXPECT_FALSE(Actions::currentserverisloggedin("h2", "any"));
  EXPECT_FALSE(Actions::currentserverisloggedin("", "any"));
}

// The version is the second whitespace-separated field of the greeting. Runs of spaces, tabs and
// newlines count as one break, but a leading one opens an empty first field, so " 2.0" gives
// "2.0". In these rows a field starting with 1, 2 or 3 is cut to that digit ("10.2" gives "1") and
// logged at DEBUG. Any other field is kept whole with an ERROR, and no field gives none.
TEST_F(RequestPieces, ServerVersionFromTheGreeting) {
  struct Case {
    std::optional<std::string> description;
    std::optional<std::string> version;
    const char* log;  // level word, or nullptr
    const char* text;
  } cases[] = {
      {"VQ 3.5.0 ready", "3", "DEBUG", "Server version 3"},
      {"VQ 10.2", "1", "DEBUG", "Server version 1"},
      {"VQ 2x", "2", "DEBUG", "Server version 2"},
      {"VQ\t\t3.1\nmore", "3", "DEBUG", "Server version 3"},
      {" 2.0", "2", "DEBUG", "Server version 2"},
      {"VQ 4.0", "4.0", "ERROR", "Unknown server - version 4.0"},
      {"VQ server 3", "server", "ERROR", "Unknown server - version server"},
      {"VQ", std::nullopt, "ERROR", "Unknown server - version "},
      {"VQ   ", std::nullopt, "ERROR", "Unknown server - version "},
      {std::nullopt, std::nullopt, "ERROR", "Unknown server - version "},
  };
  for (const Case& c : cases) {
    logLines.clear();
    // The preset "stale" shows that every call overwrites the version, down to none.
    request->serverVersion = "stale";
    request->serverVersionDescription = c.description;
    Actions::get_vqserver_version();
    EXPECT_EQ(request->serverVersion, c.version) << c.description.value_or("(none)");
    EXPECT_TRUE(logged(c.log, c.text)) << c.description.value_or("(none)");
  }
}

// What runAction prints waits for its handler: a handler that fails (a
// refused download included) leaves the choice of header block to the
// error road.
TEST_F(RequestPieces, RunActionNotesTheWholeChainAndPrintsOnlyAfterItsHandler) {
  // An unknown chain and a failing handler both throw. The whole action string is recorded as the
  // running operation, no header block is marked printed, and sending prints nothing. nextRequest
  // resets the state for the next action.
  for (const char* action : {"nope.a.b", "launch_console"}) {
    ParameterMap parameters{{"action", ParameterText(action)}};
    EXPECT_THROW(Main::runAction(session, parameters), Exception::Error) << action;
    EXPECT_EQ(request->executingOperation, action);
    EXPECT_FALSE(request->headerBlockPrinted) << action;
    testing::internal::CaptureStdout();
    Web::Response::send();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << action;
    nextRequest();
  }
}

// The connection was found lost after the page's header block went out:
// the request runs again as "vqserver_logout", without a header block.
TEST_F(RequestPieces, LostConnectionRunsTheRequestAgainAsServerLogout) {
  // The header flag and the lost-connection flag together send errorRoad down the re-run. The
  // operation becomes vqserver_logout, the output carries no Content-Type line, and the page
  // parameter "body" still chooses the template.
  const ParameterMap parameters{{"action", ParameterText("sessionList")}, {"page", ParameterText("body")}};
  request->headerBlockPrinted = true;
  request->connectionLost = true;
  testing::internal::CaptureStdout();
  try {
    Main::errorRoad({"lost", "lost at somewhere"}, session, parameters);
  } catch (const Exception::Common&) {
    // This fixture has no configuration database: the re-run may end on the
    // error page; the CGI tests of the server login follow the whole road.
  }
  Web::Response::send();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(request->executingOperation, "vqserver_logout");
  EXPECT_EQ(out.find("Content-Type"), std::string::npos) << out;
  EXPECT_EQ(testsupport::parseTemplateDump(out).page, "body") << out;

  // A re-run that cannot load its template leaves the built-in page and
  // ends the request with the failure.
  const ParameterMap badPage{{"action", ParameterText("sessionList")}, {"page", ParameterText("nope")}};
  testing::internal::CaptureStdout();
  try {
    Main::errorRoad({"lost", "lost at somewhere"}, session, badPage);
    ADD_FAILURE() << "the failure of the error road was not passed on";
  } catch (const Exception::Error& failure) {
    EXPECT_EQ(failure.text(), "unknown http page parameter: nope");
  }
  Web::Response::send();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), Main::kBuiltInErrorPage);
}

// The descriptors of this process open on the file at path or its journals.
int descriptorsOn(const std::string& path) {
  // Collects the device and inode of the file and of whichever of its -journal, -wal and -shm
  // siblings exist. It then counts the descriptors in /proc/self/fd that match, so a descriptor
  // opened under another path is still counted.
  std::vector<std::pair<dev_t, ino_t>> files;
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    struct stat st;
    if (stat((path + suffix).c_str(), &st) == 0) files.emplace_back(st.st_dev, st.st_ino);
  }
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  // If /proc/self/fd cannot be opened, the loop never runs and the count is 0.
  while (dirent* entry = dir ? readdir(dir) : nullptr) {
    struct stat st;
    // "." and ".." are skipped. The listing's own descriptor is seen too, but it matches none of
    // the files.
    if (entry->d_name[0] == '.' || fstat(std::atoi(entry->d_name), &st) != 0) continue;
    for (const auto& file : files)
      if (file == std::make_pair(st.st_dev, st.st_ino)) ++count;
  }
  if (dir) closedir(dir);
  return count;
}

// Before the fork the parent holds the session lock, has a record with field "parent" in memory,
// and has both databases open, as the two descriptor counts confirm.
TEST_F(RequestPieces, ForkedPoolProcessLeavesDatabasesAndLockToTheRequest) {
  const std::string configDb = tree.configDb();
  ASSERT_TRUE(ManagerDB::createManagerDB(configDb));
  ManagerDB::setCFG_DBH(std::make_unique<Database>(configDb, false));
  ASSERT_TRUE(SessionLock::acquire(kSession));
  VQCache record("vq_parent_record");
  record.store("entry", Map{{"field", "parent"}});
  {
    // A row from manager_user shows the configuration database is usable before its descriptors
    // are counted.
    Statement users(*ManagerDB::CFG_DBH(), "SELECT count(*) FROM manager_user");
    ASSERT_EQ(users.step(), SQLITE_ROW);
  }
  ASSERT_GT(descriptorsOn(tree.sessionDb()), 0);
  ASSERT_GT(descriptorsOn(configDb), 0);

  // Flushing before fork keeps buffered output from being written once by each process.
  std::fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Main::initSibling();
    // Each kind of failure sets its own bit of the exit code: 1 for the session database still
    // open, 2 for the configuration database still open, 4 for the lock still held. A child that
    // kept only the lock exits with 4.
    int failures = 0;
    if (descriptorsOn(tree.sessionDb()) != 0) failures |= 1;
    if (descriptorsOn(configDb) != 0) failures |= 2;
    if (SessionLock::held()) failures |= 4;
    // Even a stray end of the request writes nothing and keeps the lock.
    record.store("entry", Map{{"field", "child"}});
    Main::HTTPSessionClose();
    // _exit skips exit handlers and static destructors, so the child's end cannot release what the
    // parent still uses.
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // After the child ends, the parent still holds the lock, the lock file is present, and the
  // sessions table is still empty, so the child wrote nothing.
  EXPECT_TRUE(SessionLock::held());
  EXPECT_EQ(access(SessionLock::pathFor(kSession).c_str(), F_OK), 0);
  {
    Statement rows(*ManagerDB::DBHandlerPool()["cgisession"], "SELECT count(*) FROM sessions");
    ASSERT_EQ(rows.step(), SQLITE_ROW);
    EXPECT_EQ(rows.number(0), 0);
  }
  // The parent's own write-back then stores its record, which holds "parent", and the database
  // passes an integrity check.
  ASSERT_EQ(SessionStore::current()->writeBack(), SessionStore::WriteBack::Stored);
  {
    Statement rows(*ManagerDB::DBHandlerPool()["cgisession"], "SELECT a_session FROM sessions");
    ASSERT_EQ(rows.step(), SQLITE_ROW);
    EXPECT_NE(rows.text(0).find("parent"), std::string::npos);
    Statement check(*ManagerDB::DBHandlerPool()["cgisession"], "PRAGMA integrity_check");
    ASSERT_EQ(check.step(), SQLITE_ROW);
    EXPECT_EQ(check.text(0), "ok");
  }
  // TearDown releases neither, so the lock and the configuration handle are let go here.
  SessionLock::release();
  ManagerDB::setCFG_DBH(nullptr);
}

}  // namespace
