#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <set>

#include "web/HttpParameters.h"
#include "web/HttpSession.h"

namespace {

using Main::ParameterMap;
using Main::ParameterText;
using List = std::vector<ParameterText>;

std::string show(const ParameterText& text) { return text ? "'" + *text + "'" : "(none)"; }

std::string show(const ParameterMap& map) {
  std::string out;
  for (const auto& [name, value] : map) {
    out += "[" + name + "]=";
    if (const auto* list = std::get_if<List>(&value)) {
      out += "list(";
      for (const auto& item : *list) out += show(item) + ",";
      out += ")";
    } else {
      out += show(std::get<ParameterText>(value));
    }
    out += " ";
  }
  return out;
}

TEST(HttpParameters, DecodesInTheFixedOrder) {
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"x+y%2B%41", "x y+A"},
      {"%zz%4", "%zz%4"},
      {"%2f", "/"},
      {"%2F%23", "/#"},
      {"%", "%"},
      {"100%", "100%"},
      {"%4a%4A", "JJ"},
      {"%00%ff%FF", std::string("\0\xff\xff", 3)},
      {"%252F", "%2F"},  // one round of decoding only
      {"a%2", "a%2"},
  };
  for (const Case& c : cases) EXPECT_EQ(Main::decodeValue(c.in), c.out) << c.in;
}

TEST(HttpParameters, QueryStringAndFormBodyParsing) {
  struct Case {
    const char* text;
    bool formBody;
    ParameterMap expected;
  } cases[] = {
      {"action=sessionList&page=body", false,
       {{"action", ParameterText("sessionList")}, {"page", ParameterText("body")}}},
      {"", false, {}},
      {"&&", false, {}},  // empty parts at the end are dropped
      {"a=1&&b=2", false,
       {{"a", ParameterText("1")}, {"", ParameterText()}, {"b", ParameterText("2")}}},
      {"action", false, {{"action", ParameterText()}}},
      {"action=", false, {{"action", ParameterText("")}}},
      {"a=b=c=d", false, {{"a", ParameterText("b")}}},
      {"=v", false, {{"", ParameterText("v")}}},
      {"%61ction=x", false, {{"%61ction", ParameterText("x")}}},
      {"a+b=c+d", false, {{"a+b", ParameterText("c d")}}},
      {"a=1&a=2", false, {{"a", ParameterText("2")}}},
      {"a=1&a", false, {{"a", ParameterText()}}},
      {"listSessionId=a&listSessionId=b&listSessionId=", false,
       {{"listSessionId", ParameterText("")}}},
      {"listSessionId=a&listSessionId=b&listSessionId=", true,
       {{"listSessionId", List{"a", "b", ""}}}},
      {"listX&listX=%41", true, {{"listX", List{ParameterText(), "A"}}}},
      {"list=1", true, {{"list", List{"1"}}}},
      {"Listx=1&Listx=2&xlist=3&xlist=4", true,
       {{"Listx", ParameterText("2")}, {"xlist", ParameterText("4")}}},
      {"k=%E9t%E9", true, {{"k", ParameterText("\xe9t\xe9")}}},
  };
  for (const Case& c : cases) {
    ParameterMap got = Main::parseParameters(c.text, c.formBody);
    EXPECT_EQ(got, c.expected) << c.text << (c.formBody ? " (body)" : " (query)") << "\n got "
                               << show(got) << "\n want " << show(c.expected);
  }
}

TEST(HttpParameters, FormBodyWinsTheMerge) {
  ParameterMap query = Main::parseParameters("page=body&action=a&listX=q", false);
  ParameterMap body = Main::parseParameters("action=b&listX=1&listX=2", true);
  ParameterMap merged = Main::mergeHash(query, body);
  ParameterMap expected = {{"page", ParameterText("body")},
                           {"action", ParameterText("b")},
                           {"listX", List{"1", "2"}}};
  EXPECT_EQ(merged, expected) << show(merged);
}

// Standard input of a request: a pipe holding input.
struct Input {
  int fds[2];
  // senderStays: the writing end stays open, as with a client that
  // announced more than it sends and does not hang up.
  explicit Input(const std::string& input, bool senderStays = false) {
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    if (write(fds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
      throw std::runtime_error("write");
    if (!senderStays) {
      close(fds[1]);
      fds[1] = -1;
    }
  }
  ~Input() {
    close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
  std::string rest() const {
    std::string out;
    char buffer[256];
    ssize_t got;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, got);
    return out;
  }
};

TEST(HttpParameters, FormBodyIsReadUpToContentLength) {
  struct Case {
    const char* contentLength;  // nullptr: unset
    const char* body;
    const char* rest;
    bool senderStays = false;
    bool complete = true;
  } cases[] = {
      {"7", "a=1&b=2&c=3", "&c=3"},
      {"100", "a=1", ""},  // fewer at the end of input
      {nullptr, "a=1", "a=1"},  // unset: not read at all
      {"0", "a=1", "a=1"},
      {" 3xyz", "a=1&b", "&b"},
      {"abc", "a=1", "a=1"},  // no number reads as 0
      {"3", "a=1", "", true},  // all there: the open sender is not waited for
      {"100", "a=1", "", true, false},  // the rest never comes: incomplete at the deadline
  };
  for (const Case& c : cases) {
    const std::string what = c.contentLength ? c.contentLength : "(unset)";
    Input input(c.body, c.senderStays);
    const Main::FormBody body = Main::readFormBody(input.fds[0], c.contentLength, std::chrono::milliseconds(200));
    std::string expected = std::string(c.body).substr(0, std::strlen(c.body) - std::strlen(c.rest));
    EXPECT_EQ(body.text, expected) << what;
    EXPECT_EQ(body.complete, c.complete) << what;
    if (!c.senderStays) {
      EXPECT_EQ(input.rest(), c.rest) << what;
    }
  }
}

TEST(BrowserSessionId, TakenOnlyFromTheCookieNamedCGISESSID) {
  const std::string id32 = "Abcdefghij_klmnopqrstuvwxyz01234";
  const std::string word40 = id32 + "56789xyz";
  struct Case {
    std::string header;
    std::string id;
  } cases[] = {
      {"CGISESSID=" + id32, id32},
      {"other=1; CGISESSID=" + id32 + "; more=2", id32},
      {"CGISESSID=" + word40, id32},  // characters after the 32nd are ignored
      {"CGISESSID=" + id32.substr(0, 31), ""},
      {"MYCGISESSID=" + id32, ""},  // the name must be exactly CGISESSID
      {"cgisessid=" + id32, ""},
      {"CGISESSID=" + id32.substr(0, 10) + "-" + id32.substr(11), ""},
      {"CGISESSID=short; CGISESSID=" + id32, id32},  // the first usable one
      {"", ""},
      {"CGISESSID", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Main::sessionIdFromCookie(c.header), c.id) << c.header;
}

TEST(BrowserSessionId, NewIdsAreRandomLettersAndDigits) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string id = Main::random_SessionId_Generator();
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
              std::string::npos)
        << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
