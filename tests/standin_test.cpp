// The stand-in ssh client and VQ server, driven directly through its
// standard input and output.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/CgiRunner.h"
#include "tests/support/StandinServers.h"

namespace {

using namespace testsupport;

// Every command line the server reads is answered with this prompt, so the expectations add one
// per line; the three lines of kSetUp, for example, explain the kGreeting + kPrompt + kPrompt +
// kPrompt that opens most cases.
const std::string kPrompt = "VQ> 105 ";
// The greeting is written before any input is read, so every expected output begins with it unless
// a fault removes or cuts the greeting.
const std::string kGreeting = "HELLO VQSERVER - Version 3.5.0-4\n" + kPrompt;
// All three settings must come before login; RefusesWhatAStrictServerRefuses shows that two of
// them are not enough.
const std::string kSetUp = "set auth_mode password\nset verbose_mode 1\nset shell_mode shell\n";

class StandinTest : public ::testing::Test {
 protected:
  // The password of the second account is "a:b", as the colon case below shows: the name ends at
  // the first colon and the level follows the last one.
  void SetUp() override { servers.addServer("vq.example", "22", {"admin:s3cret:admin", "jo:a:b:user"}); }

  // Builds the client's command line for the given host; argv()[0] is the program that
  // StandinServers provides, and the idle test re-quotes every element for a shell.
  std::vector<std::string> argv(const std::string& host = "vq.example") const {
    return {servers.program(), "-vqadminmode", "-l", "vq", host, "-p", "22", "-x", "-4", "-i", "/id",
            "-o", "KbdInteractiveAuthentication no", "-o", "PubkeyAuthentication yes",
            "-o", "RSAAuthentication yes", "-o", "RhostsAuthentication no",
            "-o", "PasswordAuthentication no", "-o", "RhostsRSAAuthentication no",
            "-o", "StrictHostKeyChecking no"};
  }

  // Members are built in declaration order, and servers takes a reference to tree, so tree must
  // stay declared first.
  TestTree tree;
  StandinServers servers{tree};
};

TEST_F(StandinTest, SpeaksTheAdministrativeLineProtocol) {
  struct Case {
    const char* name;
    std::string input;
    std::string output;
  };
  // The nop after bye gets no answer, the blank line gets a bare prompt, and the unknown setting
  // is echoed with the blank that followed "set". Ending the input without bye ends the output
  // after the last prompt, with no Bye line.
  const Case cases[] = {
      {"set-up, login, level, bye", kSetUp + "login\nadmin\ns3cret\nuserlevel\nnop\nbye\nnop\n",
       kGreeting + kPrompt + kPrompt + kPrompt + "VQ> 101 Username:\nVQ> 102 Password:\n"
           "VQ> 103 Login successful\n" + kPrompt + "VQ> 135 User: admin\nLevel: admin\n" + kPrompt +
           kPrompt + "VQ> 999 Bye\n"},
      {"a password holding colons, user level", kSetUp + "login\njo\na:b\nuserlevel\nexit\n",
       kGreeting + kPrompt + kPrompt + kPrompt + "VQ> 101 Username:\nVQ> 102 Password:\nVQ> 103 Login successful\n" +
           kPrompt + "VQ> 135 User: jo\nLevel: user\n" + kPrompt + "VQ> 999 Bye\n"},
      {"wrong password", kSetUp + "login\nadmin\nwrong\nuserlevel\n",
       kGreeting + kPrompt + kPrompt + kPrompt + "VQ> 101 Username:\nVQ> 102 Password:\nVQ> 500 ERROR: login failed "
           "for user 'admin'\n" + kPrompt + "VQ> 500 ERROR: not logged in\n" + kPrompt},
      {"unknown account", kSetUp + "login\nnobody\n\n",
       kGreeting + kPrompt + kPrompt + kPrompt + "VQ> 101 Username:\nVQ> 102 Password:\nVQ> 500 ERROR: login failed "
           "for user 'nobody'\n" + kPrompt},
      {"unknown words and settings", "frobnicate now\n\nset auth_mode key\n",
       kGreeting + "VQ> 500 ERROR: unknown command 'frobnicate'\n" + kPrompt + kPrompt +
           "VQ> 500 ERROR: unknown setting ' auth_mode key'\n" + kPrompt},
      {"end of input without bye", "nop\n", kGreeting + kPrompt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts a new process, so login state never carries over from one case to the next.
    RunResult result = runProgram(argv(), c.input);
    // Refusals and failed logins still exit with status 0; the error stream is printed only when
    // this check fails.
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, c.output);
  }
}

// A real server refuses a login before the set-up and any word or option
// a command does not take, with an error reply, and goes on.
TEST_F(StandinTest, RefusesWhatAStrictServerRefuses) {
  struct Case {
    std::string input;
    std::string refusal;
  };
  // Completes the set-up and a successful login, so the commands that follow are checked while
  // logged in.
  const std::string login = kSetUp + "login\nadmin\ns3cret\n";
  const Case cases[] = {
      {"login\n", "set auth_mode, verbose_mode and shell_mode before login"},
      {"set auth_mode password\nset verbose_mode 1\nlogin\n", "set auth_mode, verbose_mode and shell_mode before login"},
      {"nop now\n", "unexpected text 'now'"},
      {"nop --now\n", "unknown option '--now'"},
      {login + "userlevel --all\n", "unknown option '--all'"},
      {login + "userlevel of admin\n", "unexpected text 'of admin'"},
      {"bye --now\n", "unknown option '--now'"},
      {"exit now\n", "unexpected text 'now'"},
      {kSetUp + "login admin\n", "unexpected text 'admin'"},
      {"set shell_mode shell please\n", "unknown setting ' shell_mode shell please'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // The extra nop proves the connection is still served after the refusal, which is what the two
    // trailing prompts in ending check.
    RunResult result = runProgram(argv(), c.input + "nop\n");
    EXPECT_EQ(result.status, 0) << result.err;
    // The refusal, then the answer to the nop after it: the server goes on.
    const std::string ending = "VQ> 500 ERROR: " + c.refusal + "\n" + kPrompt + kPrompt;
    // Only the tail is compared, because the replies to the set-up and login that come before
    // differ from case to case.
    EXPECT_TRUE(result.out.ends_with(ending)) << result.out;
  }
}

TEST_F(StandinTest, KeepsATranscriptOfEveryByteReceived) {
  // The bytes are recorded exactly as received, including the carriage return after the password.
  runProgram(argv(), "login\nadmin\ns3cret\r\nnop\n");
  runProgram(argv(), "nop\npartial");
  // The transcript of one host and port collects both runs in order, and it keeps "partial" even
  // though that text never got a line end.
  EXPECT_EQ(servers.transcript("vq.example", "22"), "login\nadmin\ns3cret\r\nnop\nnop\npartial");
}

TEST_F(StandinTest, FaultModesChangeTheReplies) {
  struct Case {
    const char* faults;
    std::string input;
    std::string output;
  };
  const std::string login = kSetUp + "login\nadmin\ns3cret\n";
  // The output of a clean set-up and login, up to the prompt that follows "Login successful"; the
  // cases that log in first continue from here.
  const std::string loggedIn = kGreeting + kPrompt + kPrompt + kPrompt + "VQ> 101 Username:\nVQ> 102 Password:\n"
                               "VQ> 103 Login successful\n" + kPrompt;
  const std::string level = "VQ> 135 User: admin\nLevel: admin\n";
  // "*" matches every reply, so "close *" cuts the greeting itself. Lines starting with "#" and
  // the slowing of replies change no bytes, and "silentonce" drops only the first nop's reply.
  const Case cases[] = {
      {"wrongcode login 777\n", kSetUp + "login\nadmin\n",
       kGreeting + kPrompt + kPrompt + kPrompt + "VQ> 777 Username:\nVQ> 777 Password:\n"},
      {"silent nop\n", "nop\nuserlevel\n", kGreeting + "VQ> 500 ERROR: not logged in\n" + kPrompt},
      {"silentonce nop\n", "nop\nnop\nuserlevel\n", kGreeting + kPrompt + "VQ> 500 ERROR: not logged in\n" + kPrompt},
      {"close userlevel\n", "userlevel\nnop\n", kGreeting + "VQ> 500 ERROR: not "},
      {"slow * 50\n# a comment\n", "nop\n", kGreeting + kPrompt},
      {"stall userlevel 50\n", login + "userlevel\n", loggedIn + level + kPrompt},
      {"silent greeting\n", "nop\n", kPrompt},
      {"close *\n", "nop\n", "HELLO VQSERVER - Vers"},
      {"garbage nop\n", "nop\n", kGreeting + "\x1b[0m\x07~#\x01" + kPrompt},
      {"quiet userlevel\n", login + "userlevel\n", loggedIn + kPrompt},
      // The login's questions are dropped: the lines after it are commands.
      {"quiet login\n", kSetUp + "login\nnop\n", kGreeting + kPrompt + kPrompt + kPrompt + kPrompt + kPrompt},
      {"huge userlevel 20\n", login + "userlevel\n", loggedIn + level + std::string(20, 'H') + "\n" + kPrompt},
      {"unsolicited nop\n", "nop\n",
       kGreeting + kPrompt + "VQ> 900 Notice: the administrator says hello\nstray text nobody asked for\n"},
      // The questions end with a blank instead of their line end, and what
      // follows each answer (nothing is echoed) comes on the same line.
      {"openprompts login\n", login + "userlevel\n",
       kGreeting + kPrompt + kPrompt + kPrompt + "VQ> 101 Username: VQ> 102 Password: VQ> 103 Login successful\n" +
           kPrompt + level + kPrompt},
      {"openprompts passwd\n", login + "passwd --username=\"admin\"\ns3cret\ns3cret\n",
       loggedIn + "VQ> 113 Changing the password of user 'admin'\nVQ> 102 New password: VQ> 102 Retype new password: "
                  "VQ> 100 Password of user 'admin' changed\n" + kPrompt},
      {"openprompts login\n", kSetUp + "login\nadmin\nwrong\n",
       kGreeting + kPrompt + kPrompt + kPrompt + "VQ> 101 Username: VQ> 102 Password: VQ> 500 ERROR: login failed "
           "for user 'admin'\n" + kPrompt},
      {"deny userlevel\n", login + "userlevel\nnop\n", loggedIn + "VQ> 500 ERROR: permission denied\n" + kPrompt + kPrompt},
      // The failure line takes the place of the reply line; a reply that
      // is the prompt alone gets it first.
      {"failhead userlevel\n", login + "userlevel\n",
       loggedIn + "VQ> 593 ERROR: data incomplete\nLevel: admin\n" + kPrompt},
      {"failhead nop\n", "nop\n", kGreeting + "VQ> 593 ERROR: data incomplete\n" + kPrompt},
      {"pieces off\n", login + "userlevel\n", loggedIn + level + kPrompt},
      {"pieces 7\n", login + "userlevel\n", loggedIn + level + kPrompt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    // The faults are set for this host and port just before each run, so the replies of that run
    // follow the case's fault text.
    servers.setFaults("vq.example", "22", c.faults);
    RunResult result = runProgram(argv(), c.input);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, c.output);
  }
}

// A server that closes idle connections ends one that has had no line for
// its limit: the second line, written three seconds after the first, is
// never answered.
TEST_F(StandinTest, AnIdleConnectionIsClosedByAServerThatSaysSo) {
  for (const char* faults : {"", "idleclose 1\n"}) {
    SCOPED_TRACE(faults);
    servers.setFaults("vq.example", "22", faults);
    // The pipeline sends a second line three seconds after the first; with "idleclose 1" that
    // pause exceeds the limit, so only the first nop is answered.
    std::string command = "(printf 'nop\\n'; sleep 3; printf 'nop\\n') | '" + argv()[0] + "'";
    // Each argument is single-quoted because some, such as "KbdInteractiveAuthentication no",
    // contain blanks.
    for (std::size_t i = 1; i < argv().size(); ++i) command += " '" + argv()[i] + "'";
    RunResult result = runProgram({"/bin/bash", "-c", command});
    // An empty fault string has a NUL as its first character, so that run expects the second nop's
    // prompt as well.
    EXPECT_EQ(result.out, kGreeting + kPrompt + (*faults ? "" : kPrompt));
  }
}

// How often passwd and adduser ask for the new password is the server's
// own: a server may ask once or three times.
TEST_F(StandinTest, AsksForTheNewPasswordAsOftenAsItsStateSays) {
  struct Case {
    const char* prompts;
    std::string answers;
    std::string output;
  };
  const Case cases[] = {
      {"1", "pw1\n", "VQ> 102 Password:\nVQ> 100 User 'nia' added\n"},
      {"2", "pw1\npw1\n", "VQ> 102 Password:\nVQ> 102 Retype password:\nVQ> 100 User 'nia' added\n"},
      {"3", "pw1\npw1\npw1\n",
       "VQ> 102 Password:\nVQ> 102 Retype password:\nVQ> 102 Retype password again:\nVQ> 100 User 'nia' added\n"},
      {"3", "pw1\npw1\npw2\n",
       "VQ> 102 Password:\nVQ> 102 Retype password:\nVQ> 102 Retype password again:\nVQ> 500 ERROR: passwords do "
       "not match\n"},
  };
  // The counter gives each case its own user name, nia1 to nia4, so no case adds a name that an
  // earlier case already added.
  int added = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.prompts) + " " + c.answers);
    // The number of password questions is read from this file in the server's state folder, which
    // is written before each run.
    tree.writeFile("var/vq-standin/vq.example_22/password-prompts", std::string(c.prompts) + "\n");
    const std::string name = "nia" + std::to_string(++added);
    RunResult result = runProgram(
        argv(), kSetUp + "login\nadmin\ns3cret\nadduser --username=\"" + name + "\" --system=\"0\"\n" + c.answers);
    // The comparison starts at the adduser reply, code 309, which skips the greeting and the
    // login.
    const std::size_t adding = result.out.find("VQ> 309 ");
    ASSERT_NE(adding, std::string::npos) << result.out;
    std::string expected = c.output;
    // Five is the length of 'nia' with its quotes, so case two expects 'nia2'; the mismatch case
    // has no user name and stays unchanged.
    if (std::size_t at = expected.find("'nia'"); at != std::string::npos) expected.replace(at, 5, "'" + name + "'");
    EXPECT_EQ(result.out.substr(adding), "VQ> 309 Adding user '" + name +
                                             "'\nVQ> 900 Checking the VQ user database\n" + expected + kPrompt);
  }
}

}  // namespace
