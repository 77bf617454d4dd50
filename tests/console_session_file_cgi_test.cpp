// The console session file download ("launch_console") through the real
// executable: the document against its golden copy, and the refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "managerdb/CacheValue.h"
#include "tests/support/CgiRunner.h"
#include "tests/support/ConnectedConsole.h"
#include "tests/support/TemplateDump.h"
#include "web/TemplateEscape.h"

namespace {

using testsupport::RunResult;
using testsupport::TestTree;
using Map = CacheValue::Map;

const std::string kCookie = "ConsoleFileTestSessionIdOf32Char";
const std::string kManagerRecord = "vq_" + kCookie + "_VIVerezid-console.example.test_8080";
const std::string kDownloadHeader =
    "Content-Type: application/vqs\nContent-Disposition: attachment; filename=console.vqs\nExpires: 0\n"
    "Pragma: private\n\n";
const std::string kKeyFile = "share/keys/client.id_dsa.key";

// A fresh throwaway DSA key in PEM form, in the shape the set-up script
// makes: 9 full Base64 lines and one of 20 characters.
std::string makeThrowawayKey() {
  const std::string script =
      "for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16; do "
      "k=$(openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 "
      "-pkeyopt dsa_paramgen_q_bits:160 2>/dev/null | openssl genpkey -paramfile /dev/stdin 2>/dev/null "
      "| openssl pkey -traditional 2>/dev/null); "
      "[ \"$(printf '%s\\n' \"$k\" | sed -n 11p | tr -d '\\n' | wc -c)\" = 20 ] && "
      "{ printf '%s\\n' \"$k\"; exit 0; }; done; exit 1";
  RunResult r = testsupport::runProgram({"/bin/sh", "-c", script});
  return r.status == 0 ? r.out : "";
}

std::string golden() {
  std::ifstream in(std::string(VIVEREZID_SOURCE_DIR) + "/tests/data/console.vqs", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string replaced(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [placeholder, value] : values) {
    std::size_t at = text.find(placeholder);
    EXPECT_NE(at, std::string::npos) << placeholder;
    if (at != std::string::npos) text.replace(at, placeholder.size(), value);
  }
  return text;
}

class ConsoleSessionFile : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::installTestTemplates(tree);
    tree.writeConfig("");
    ASSERT_EQ(testsupport::cgiGet(tree, "").status, 0);
    key = makeThrowawayKey();
    ASSERT_FALSE(key.empty()) << "openssl could not make a DSA key";
    tree.writeFile(kKeyFile, key, 0600);
  }

  void seed(const std::string& id, const Map& entries) { testsupport::storeEntries(tree, id, entries); }

  // The console login ("guest" for a guest) and one connected server.
  void seedLogin(const std::string& loginValue, const std::string& host, const std::string& port) {
    Map login{{"username", "viverezid"}, {"userislogged", loginValue}};
    if (loginValue == "guest") login = {{"username", "user_is_a_guest_user"}, {"userislogged", "guest"},
                                        {"user_is_guest", "guest"}};
    seed(kManagerRecord,
         {{"viverezid", login},
          {"Connected_Servers_List",
           Map{{"server_name", "n;"}, {"server_host", host + ";"}, {"server_port", port + ";"}}}});
  }

  TestTree tree;
  std::string key;
};

TEST_F(ConsoleSessionFile, DocumentForTheWorkingServerAndItsLogin) {
  ASSERT_EQ(key.size(), 668u);  // 667 characters and the last line feed
  struct Case {
    const char* what;
    std::string host, port;
    std::optional<std::string> login;  // nothing: the server is not logged in
    std::string hostValue, userValue;
  } cases[] = {
      {"logged-in server", "localhost", "22", "vqadmin", "localhost", "vqadmin"},
      {"no server login: no user", "vq.example.test", "2022", std::nullopt, "vq.example.test", ""},
      {"values are escaped", "a&b<c>\"'.test", "22", "o'\"<x>&y", "a&amp;b&lt;c&gt;&quot;&apos;.test",
       "o&apos;&quot;&lt;x&gt;&amp;y"},
  };
  for (const Case& c : cases) {
    testsupport::runProgram({"sqlite3", tree.sessionDb(), "DELETE FROM sessions"});
    seedLogin("1", c.host, c.port);
    if (c.login) seed("vq_" + kCookie + "_" + c.host + "_" + c.port, {{"loginHash", Map{{"login", *c.login}}}});
    RunResult r = testsupport::cgiGet(tree, "action=launch_console&vqserver=" + Web::urlEncode(c.host), kCookie);
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_EQ(r.out, kDownloadHeader + replaced(golden(), {{"{{SERVER_HOST}}", c.hostValue},
                                                           {"{{SERVER_PORT}}", c.port},
                                                           {"{{USER}}", c.userValue},
                                                           {"{{PUBLIC_KEY}}", key}}))
        << c.what;
  }
}

TEST_F(ConsoleSessionFile, RefusedWithoutAManagerLoginOrAKey) {
  struct Case {
    const char* what;
    std::optional<std::string> loginValue;  // nothing: no console login at all
    std::optional<std::string> keyFile;     // nothing: no key file
    const char* err;
  } cases[] = {
      {"no console login", std::nullopt, key, "only for a logged-in manager user"},
      {"a refused console login", "0", key, "only for a logged-in manager user"},
      {"a guest", "guest", key, "only for a logged-in manager user"},
      {"no key file", "1", std::nullopt, "cannot be read"},
      {"a key file without a key", "1", "-----BEGIN DSA PRIVATE KEY-----\nnot base64!\n-----END DSA PRIVATE KEY-----\n",
       "holds no DSA private key"},
      {"a key of another kind", "1", "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----\n",
       "holds no DSA private key"},
  };
  for (const Case& c : cases) {
    testsupport::runProgram({"sqlite3", tree.sessionDb(), "DELETE FROM sessions"});
    if (c.loginValue) seedLogin(*c.loginValue, "localhost", "22");
    ::unlink(tree.path(kKeyFile).c_str());
    if (c.keyFile) tree.writeFile(kKeyFile, *c.keyFile, 0600);
    RunResult r = testsupport::cgiGet(tree, "action=launch_console&vqserver=localhost", kCookie);
    // A refusal is an error page the browser shows, not a download.
    EXPECT_EQ(r.out.find("Content-Disposition"), std::string::npos) << c.what;
    EXPECT_EQ(r.out.find("VQClientSettings"), std::string::npos) << c.what;
    EXPECT_EQ(testsupport::parseHtmlResponse(r.out).var("SHOWERRORPAGE"), "1") << c.what << ": " << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << ": " << r.err;
  }
}

}  // namespace
