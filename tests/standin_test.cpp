// The stand-in ssh client and VQ server, driven directly through its
// standard input and output.
#include <gtest/gtest.h>

#include "tests/support/CgiRunner.h"
#include "tests/support/StandinServers.h"

namespace {

using namespace testsupport;

const std::string kPrompt = "VQ> 105 ";
const std::string kGreeting = "HELLO VQSERVER - Version 3.5.0-4\n" + kPrompt;

class StandinTest : public ::testing::Test {
 protected:
  void SetUp() override { servers.addServer("vq.example", "22", {"admin:s3cret:admin", "jo:a:b:user"}); }

  std::vector<std::string> argv(const std::string& host = "vq.example") const {
    return {servers.program(), "-vqadminmode", "-l", "vq", host, "-p", "22", "-x", "-4", "-i", "/id",
            "-o", "KbdInteractiveAuthentication no", "-o", "PubkeyAuthentication yes",
            "-o", "RSAAuthentication yes", "-o", "RhostsAuthentication no",
            "-o", "PasswordAuthentication no", "-o", "RhostsRSAAuthentication no",
            "-o", "StrictHostKeyChecking no"};
  }

  TestTree tree;
  StandinServers servers{tree};
};

TEST_F(StandinTest, SpeaksTheAdministrativeLineProtocol) {
  struct Case {
    const char* name;
    std::string input;
    std::string output;
  };
  const std::string setUp = "set auth_mode password\nset verbose_mode 1\nset shell_mode shell\n";
  const Case cases[] = {
      {"set-up, login, level, bye", setUp + "login\nadmin\ns3cret\nuserlevel\nnop\nbye\nnop\n",
       kGreeting + kPrompt + kPrompt + kPrompt + "VQ> 101 Username:\nVQ> 102 Password:\n"
           "VQ> 103 Login successful\n" + kPrompt + "VQ> 135 User: admin\nLevel: admin\n" + kPrompt +
           kPrompt + "VQ> 999 Bye\n"},
      {"a password holding colons, user level", "login\njo\na:b\nuserlevel\nexit\n",
       kGreeting + "VQ> 101 Username:\nVQ> 102 Password:\nVQ> 103 Login successful\n" + kPrompt +
           "VQ> 135 User: jo\nLevel: user\n" + kPrompt + "VQ> 999 Bye\n"},
      {"wrong password", "login\nadmin\nwrong\nuserlevel\n",
       kGreeting + "VQ> 101 Username:\nVQ> 102 Password:\nVQ> 500 ERROR: login failed for user "
           "'admin'\n" + kPrompt + "VQ> 500 ERROR: not logged in\n" + kPrompt},
      {"unknown account", "login\nnobody\n\n",
       kGreeting + "VQ> 101 Username:\nVQ> 102 Password:\nVQ> 500 ERROR: login failed for user "
           "'nobody'\n" + kPrompt},
      {"unknown words and settings", "frobnicate now\n\nset auth_mode key\n",
       kGreeting + "VQ> 500 ERROR: unknown command 'frobnicate'\n" + kPrompt + kPrompt +
           "VQ> 500 ERROR: unknown setting ' auth_mode key'\n" + kPrompt},
      {"end of input without bye", "nop\n", kGreeting + kPrompt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult result = runProgram(argv(), c.input);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, c.output);
  }
}

TEST_F(StandinTest, KeepsATranscriptOfEveryByteReceived) {
  runProgram(argv(), "login\nadmin\ns3cret\r\nnop\n");
  runProgram(argv(), "nop\npartial");
  EXPECT_EQ(servers.transcript("vq.example", "22"), "login\nadmin\ns3cret\r\nnop\nnop\npartial");
}

TEST_F(StandinTest, FaultModesChangeTheReplies) {
  struct Case {
    const char* faults;
    std::string input;
    std::string output;
  };
  const Case cases[] = {
      {"wrongcode login 777\n", "login\nadmin\n",
       kGreeting + "VQ> 777 Username:\nVQ> 777 Password:\n"},
      {"silent nop\n", "nop\nuserlevel\n", kGreeting + "VQ> 500 ERROR: not logged in\n" + kPrompt},
      {"close userlevel\n", "userlevel\nnop\n", kGreeting + "VQ> 500 ERROR: not "},
      {"slow * 50\n# a comment\n", "nop\n", kGreeting + kPrompt},
      {"silent greeting\n", "nop\n", kPrompt},
      {"close *\n", "nop\n", "HELLO VQSERVER - Vers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    servers.setFaults("vq.example", "22", c.faults);
    RunResult result = runProgram(argv(), c.input);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, c.output);
  }
}

TEST_F(StandinTest, RefusesLikeAnSshClientThatCannotConnect) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::string err;
  };
  std::vector<std::string> wrongOption = argv();
  wrongOption[12] = "KbdInteractiveAuthentication yes";
  std::vector<std::string> shortVector = argv();
  shortVector.pop_back();
  servers.addServer("down.example", "22", {});
  servers.setFaults("down.example", "22", "refuse\n");
  const Case cases[] = {
      {"refusal fault", argv("down.example"),
       "ssh: connect to host down.example port 22: Connection refused\r\n"},
      {"no such server", argv("other.example"),
       "ssh: connect to host other.example port 22: Connection refused\r\n"},
      {"option changed", wrongOption,
       "ruduz-standin: unexpected argument vector: argument 12 is 'KbdInteractiveAuthentication "
       "yes', expected 'KbdInteractiveAuthentication no'\n"},
      {"option missing", shortVector,
       "ruduz-standin: unexpected argument vector: expected 24 arguments, got 23\n"},
      {"host like an option", argv("-oProxyCommand=x"),
       "ruduz-standin: unexpected argument vector: bad host '-oProxyCommand=x'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult result = runProgram(c.argv, "nop\n");
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
  }
}

}  // namespace
