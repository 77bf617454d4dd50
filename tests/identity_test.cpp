// The console's own identity, derived from SERVER_NAME and SERVER_PORT.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "startup/ConfigStore.h"
#include "startup/MainLine.h"
#include "startup/NameResolver.h"

namespace {

// Answers reverse lookups from a fixed table and remembers what it was asked.
class FakeResolver : public NameResolver {
 public:
  // Maps an address to its reverse name; an address missing from the table gets "", which the "no
  // reverse name" case relies on.
  std::map<std::string, std::string> names;
  // Each address passed to hostOfAddress, in call order, so a case can check that a lookup
  // happened, and happened once, only for a dotted IPv4 server name.
  std::vector<std::string> asked;

  std::string hostOfAddress(const std::string& address) override {
    asked.push_back(address);
    auto it = names.find(address);
    return it == names.end() ? "" : it->second;
  }
  std::vector<std::string> addressesOfHost(const std::string&) override { return {}; }
};

class IdentityTest : public ::testing::Test {
 protected:
  // The loop in NameHostPortAndHostname calls this again for each case, so every case starts from
  // the default configuration with an empty asked list.
  void SetUp() override {
    CONFIG.clear();
    Main::fillDefaults();
    resolver_.names = {{"192.0.2.10", "x.y.z"}, {"192.0.2.11", "gate.local"}};
    resolver_.asked.clear();
    NameResolver::install(&resolver_);
  }
  // Uninstalls the fake so that no installed pointer outlives resolver_.
  void TearDown() override { NameResolver::install(nullptr); }

  FakeResolver resolver_;
};

TEST_F(IdentityTest, NameHostPortAndHostname) {
  // looksUp says whether deriveIdentity must ask the resolver, once, for serverName.
  struct Case {
    const char* serverName;
    const char* name;
    const char* host;
    bool looksUp;
  } cases[] = {
      {"a.b.c", "a", "a.b.c", false},
      {"a", "a", "a.", false},            // no dot: the host ends in "."
      {"a.b.c.", "a", "a.b.c", false},    // an empty trailing label is dropped
      {"192.0.2.10", "x", "x.y.z", true},  // reverse name found
      {"192.0.2.99", "192.0.2.99", "192.0.2.99", true},  // no reverse name
      {"192.0.2.11", "gate", "gate", true},
      {"1920.0.2.10", "1920", "1920.0.2.10", false},  // not a dotted IPv4 address
      {"001.2.3.4", "001.2.3.4", "001.2.3.4", true},
      {"1.2.3", "1", "1.2.3", false},
      {"1.2.3.4.5", "1", "1.2.3.4.5", false},
      {"1.2.3.4a", "1", "1.2.3.4a", false},
      {"1.2..4", "1", "1.2..4", false},
      {"a.localb.c", "a", "ab.c", false},
      {"a.local", "a", "a", false},
      {"a.local.local", "a", "a.local", false},  // only the first ".local" goes
      {"console.local.example.org", "console", "console.example.org", false},
  };
  // SetUp already ran once for the test; it runs again here because all cases share one fixture.
  for (const Case& c : cases) {
    SetUp();
    Main::deriveIdentity(c.serverName, "8443");
    const std::string host = c.host;
    EXPECT_EQ(CONFIG.get("viverezid.name"), c.name) << c.serverName;
    EXPECT_EQ(CONFIG.get("viverezid.host"), host) << c.serverName;
    EXPECT_EQ(CONFIG.get("viverezid.port"), "8443") << c.serverName;
    EXPECT_EQ(CONFIG.get("HOSTNAME"), host + ":8443") << c.serverName;
    EXPECT_EQ(resolver_.asked,
              c.looksUp ? std::vector<std::string>{c.serverName} : std::vector<std::string>{})
        << c.serverName;
  }
}

TEST_F(IdentityTest, ReplacesWhatTheConfigurationFileGave) {
  // The name, host and port are first set the way a configuration file line sets them.
  Main::applyConfigLine("viverezid.name = \"file-name\"");
  Main::applyConfigLine("viverezid.host = \"file.host\"");
  Main::applyConfigLine("viverezid.port = \"1\"");
  // This proves the file line took effect; without it, the later checks would not show that
  // deriveIdentity replaced anything.
  ASSERT_EQ(CONFIG.get("viverezid.host"), "file.host");
  Main::deriveIdentity("web.example.org", "80");
  EXPECT_EQ(CONFIG.get("viverezid.name"), "web");
  EXPECT_EQ(CONFIG.get("viverezid.host"), "web.example.org");
  EXPECT_EQ(CONFIG.get("viverezid.port"), "80");
  EXPECT_EQ(CONFIG.get("HOSTNAME"), "web.example.org:80");
}

}  // namespace
