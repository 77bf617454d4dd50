#pragma once
// The fixture of the tests of a connected server's pages: a private tree
// with the test templates, a seeded stand-in server "localhost", its
// transcript, and a console that connect() logs in to it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/CgiRunner.h"
#include "tests/support/ConnectedConsole.h"
#include "tests/support/StandinDialogue.h"
#include "tests/support/StandinServers.h"
#include "tests/support/TemplateDump.h"

namespace testsupport {

class StandinPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installTestTemplates(tree);
    tree.writeConfig("");
    addSeededServer(tree, "localhost");
  }

  // Logs in to the console and to the stand-in server; what the login
  // sent is not counted in the transcript.
  void connect(const std::string& account = "vqadmin", const std::string& password = "vqadmin123") {
    console.emplace(tree, "localhost", account, password);
    sent.fresh();
  }

  // Sets the value of a configuration key of the stand-in server.
  void setServerKey(const std::string& key, const std::string& value) {
    setStandinConfigValue(tree, "localhost", key, value);
  }

  TestTree tree;
  StandinServers servers{tree};
  ServerTranscript sent{servers, "localhost"};
  std::optional<ConnectedConsole> console;
};

}  // namespace testsupport
