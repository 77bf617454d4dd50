// The reply-sequence interpreters running the command table's sequences
// against scripted servers. After every dialogue, refused or not, a second
// command must read its own answer.
#include <gtest/gtest.h>

#include <set>

#include "commands/ServerCommandTable.h"
#include "link/Exception/VQCommanderExceptions.h"
#include "tests/support/ScriptedCommander.h"

namespace {

using testsupport::ScriptedCommander;

// The prompt the scripted server prints when it is ready for the next line: code 105, a trailing
// blank and no line end. Most scripted answers end with it, so an answer that ends in it leaves
// nothing for the next command.
const std::string P = "VQ> 105 ";

// Runs a command of the table, or one of the fixed sequences, with the
// interpreter it names.
int runSequence(ScriptedCommander& commander, const std::string& name) {
  // The three fixed sequences are not table entries, so their names are matched first and always
  // run with exec; any other name must be in the table.
  if (name == "init") return commander.exec(ServerCommandTable::initSequence());
  if (name == "login") return commander.exec(ServerCommandTable::loginSequence());
  if (name == "exit") return commander.exec(ServerCommandTable::exitSequence());
  const ServerCommand* command = ServerCommandTable::find(name);
  // A name the table lacks is a mistake in the test itself, so it throws a standard exception
  // instead of giving a status.
  if (!command) throw std::runtime_error("no command " + name);
  // The command's keepsErrorReplies flag picks the interpreter: exec_new when set, exec otherwise.
  // The two read the same kind of refusal differently, so a case's expected status and result hold
  // only for the interpreter its command gets.
  return command->keepsErrorReplies ? commander.exec_new(command->sequence) : commander.exec(command->sequence);
}

// The same; a failure (such as waiting for a reply that never comes)
// shows as the status -1.
int run(ScriptedCommander& commander, const std::string& name) {
  // Interpreter failures of type Exception::Common become a recorded test failure plus the status
  // -1, which no case expects, so the status check fails too while the remaining checks of the
  // case still run.
  try {
    return runSequence(commander, name);
  } catch (const Exception::Common& failure) {
    ADD_FAILURE() << failure.toString();
    return -1;
  }
}

// One scripted dialogue and everything it must leave behind; cases() lists them in field order.
struct Case {
  const char* what;
  std::string command;
  // Arguments handed to setCommandArguments before the run; values of names containing "password"
  // must be sent hidden.
  VQCommander::Arguments arguments;
  // Server output waiting before the first line, and one answer per line.
  std::string greeting;
  std::vector<std::string> answers;
  // 1 or 0 as the interpreter returns it; -1 comes only from a failure caught in run.
  int status;
  // What resetResult gives after the run: std::nullopt where the sequence keeps no result at all,
  // as for nop and login, and an empty string where it keeps one that came out empty, as for a
  // refused userlevel.
  std::optional<std::string> result;
  // Every line the commander sent, in order, password values included; which of them were hidden
  // is checked separately.
  std::vector<std::string> lines;
  // The server closes the connection once its script has run out.
  bool closes = false;
};

// Whole command lines passed as arguments; the table's sequences send them unchanged as their
// first line, as the cases' lines show.
const std::string kNodeAdd = "nodeadd --host=\"n1\" --port=\"22\" --connection=\"ssh\"";
const std::string kUserAdd = "adduser --username=\"jo\" --system=\"0\" --nohome=\"1\"";
const std::string kPasswd = "passwd --username=\"jo\"";
const std::string kGetValue = "configure --get --key=\"MaxSessions\"";

// Built once on first call. In "userlevel" the answer "VQ> 135 User: a\nLevel: admin\n" followed
// by the prompt gives status 1 and the result "User: a\nLevel: admin\n", with the code and the
// prompt stripped; in "getstat keeps only what follows 310" the text after the code 310 and the
// lines after it are kept the same way.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"nop", "nop", {}, "", {P}, 1, std::nullopt, {"nop"}},
      {"nop refused", "nop", {}, "", {"VQ> 500 ERROR: not now\n" + P}, 0, std::nullopt, {"nop"}},
      {"userlevel", "userlevel", {}, "", {"VQ> 135 User: a\nLevel: admin\n" + P}, 1, "User: a\nLevel: admin\n",
       {"userlevel"}},
      {"userlevel refused", "userlevel", {}, "", {"VQ> 500 ERROR: not logged in\n" + P}, 0, "", {"userlevel"}},
      {"userlevel answered by a bare prompt", "userlevel", {}, "", {P}, 0, "", {"userlevel"}},
      {"a refused command whose answer goes on", "userlevel", {}, "",
       {"VQ> 500 ERROR: busy\nmore text\nVQ> 900 notice\nVQ> 207 other\n" + P}, 0, "", {"userlevel"}},
      {"nodelist", "nodelist", {}, "", {"VQ> 104 Node list\nNode Status\n---- ------\nn1   up\n" + P}, 1,
       "Node list\nNode Status\n---- ------\nn1   up\n", {"nodelist"}},
      {"a refused node keeps the error reply in the result", "nodeadd", {{"nodeaddcommand", kNodeAdd}}, "",
       {"VQ> 500 ERROR: node exists\n" + P}, 1, "VQ> 500 ERROR: node exists\n", {kNodeAdd}},
      {"singleuser refused instead of 149", "singleuser",
       {{"singleusercommand", "userlist --username=\"x\""}}, "", {"VQ> 500 ERROR: unknown user\n" + P}, 0, "",
       {"userlist --username=\"x\""}},
      {"configureList refused instead of 308", "configureList", {{"configureListCommand", "configure --list"}},
       "", {"VQ> 500 ERROR: no configuration\n" + P}, 0, "", {"configure --list"}},
      {"593 right before the prompt", "configureGetValue", {{"configureGetValueCommand", kGetValue}}, "",
       {"VQ> 593 ERROR: no such key\n" + P}, 0, "no such key", {kGetValue}},
      {"593 glued to the next body line", "configureGetValue", {{"configureGetValueCommand", kGetValue}}, "",
       {"VQ> 593 the Error: key is unset\nvalue line\n" + P}, 1, "the key is unsetvalue line\n", {kGetValue}},
      {"593 is an ordinary wrong reply for the other interpreter", "suspendsession",
       {{"suspendcommand", "suspend --id=\"1\""}}, "", {"VQ> 593 ERROR: x\n" + P}, 0, "",
       {"suspend --id=\"1\""}},
      {"getstat keeps only what follows 310", "getstat", {{"getstatcommand", "getstat --graph=\"a\""}}, "",
       {"VQ> 310 image follows\nPNGDATA\n" + P}, 1, "image follows\nPNGDATA\n", {"getstat --graph=\"a\""}},
      // The statistics command alone stops at a 593: what follows it is no
      // picture to keep.
      {"getstat stops at a 593 before its picture", "getstat", {{"getstatcommand", "getstat --graph=\"a\""}}, "",
       {"VQ> 593 ERROR: samples incomplete\nMIME64:iVBORw0K\n" + P}, 0, "", {"getstat --graph=\"a\""}},
      {"getstat stops at a 593 without a picture", "getstat", {{"getstatcommand", "getstat --graph=\"a\""}}, "",
       {"VQ> 593 ERROR: Unavailable data for context 'a'\nno samples\n" + P}, 0, "", {"getstat --graph=\"a\""}},
      {"getstat refused", "getstat", {{"getstatcommand", "getstat --graph=\"a\""}}, "",
       {"VQ> 500 ERROR: no such option\n" + P}, 0, "", {"getstat --graph=\"a\""}},
      {"broadcast", "broadcast", {{"broadcastcommand", "broadcast --message=\"hi\""}}, "",
       {"VQ> 126 sent\n" + P}, 1, "", {"broadcast --message=\"hi\""}},
      {"message keeps its reply lines", "message", {{"messagecommand", "message --id=\"1\""}}, "",
       {"line\nVQ> 500 ERROR: no such session\n" + P}, 1, "line\nVQ> 500 ERROR: no such session\n",
       {"message --id=\"1\""}},
      // The rest of an answered question's line is no body line.
      {"adduser asked twice", "adduser", {{"useraddcommand", kUserAdd}, {"password", "pw"}}, "",
       {"VQ> 102 Password:\n", "VQ> 102 Retype:\n", "User added\n" + P}, 1, "User added\n",
       {kUserAdd, "pw", "pw"}},
      // A server that echoes nothing and ends no question's line: the next
      // reply follows on the question's line.
      {"adduser asked twice on lines that stay open", "adduser", {{"useraddcommand", kUserAdd}, {"password", "pw"}},
       "", {"VQ> 102 Password: ", "VQ> 102 Retype: ", "VQ> 100 User added\n" + P}, 1, "VQ> 100 User added\n",
       {kUserAdd, "pw", "pw"}},
      {"adduser asked once", "adduser", {{"useraddcommand", kUserAdd}, {"password", "pw"}}, "",
       {"VQ> 102 Password:\n", "User added\n" + P}, 1, "", {kUserAdd, "pw"}},
      {"adduser with a 309 first", "adduser", {{"useraddcommand", kUserAdd}, {"password", "pw"}}, "",
       {"VQ> 309 Note: home exists\nVQ> 102 Password:\n", "VQ> 102 Retype:\n", P}, 1, "",
       {kUserAdd, "pw", "pw"}},
      {"adduser answered by the prompt alone", "adduser", {{"useraddcommand", kUserAdd}, {"password", "pw"}},
       "", {P}, 1, "", {kUserAdd}},
      // A reply that no optional step awaits is the body's first line, whole.
      {"adduser refused", "adduser", {{"useraddcommand", kUserAdd}, {"password", "pw"}}, "",
       {"VQ> 500 ERROR: user exists\n" + P}, 1, "VQ> 500 ERROR: user exists\n", {kUserAdd}},
      {"changeuserpassword asked three times", "changeuserpassword",
       {{"userchangepasswordcommand", kPasswd}, {"currentpassword", "old"}, {"newpassword", "new"}}, "",
       {"VQ> 102 Current:\n", "VQ> 102 New:\n", "VQ> 102 Again:\n", "password changed\n" + P}, 1,
       "password changed\n", {kPasswd, "old", "new", "new"}},
      {"changeuserpassword asked three times on lines that stay open", "changeuserpassword",
       {{"userchangepasswordcommand", kPasswd}, {"currentpassword", "old"}, {"newpassword", "new"}}, "",
       {"VQ> 113 x\nVQ> 114 y\nVQ> 102 Current: ", "VQ> 102 New: ", "VQ> 102 Again: ",
        "VQ> 100 password changed\n" + P},
       1, "VQ> 100 password changed\n", {kPasswd, "old", "new", "new"}},
      {"changeadminpassword asked twice", "changeadminpassword",
       {{"userchangepasswordcommand", kPasswd}, {"newpassword", "new"}}, "",
       {"VQ> 155 admin\nVQ> 102 New:\n", "VQ> 102 Again:\n", "done\n" + P}, 1, "done\n",
       {kPasswd, "new", "new"}},
      {"bye answered with bye", "bye", {}, "", {"VQ> 999 Bye\n"}, 1, std::nullopt, {"bye"}, true},
      {"bye answered otherwise", "bye", {}, "", {"VQ> 500 ERROR: x\n" + P}, 1, std::nullopt, {"bye"}},
      {"bye on a closed connection", "bye", {}, "", {}, 0, std::nullopt, {"bye"}, true},
      {"set-up", "init", {}, "HELLO VQSERVER - V\n" + P, {P, P, P}, 1, std::nullopt,
       {"set auth_mode password", "set verbose_mode 1", "set shell_mode shell"}},
      {"set-up after two 208", "init", {}, "HELLO VQSERVER - V\nVQ> 208 a\nVQ> 208 b\n" + P, {P, P, P}, 1,
       std::nullopt, {"set auth_mode password", "set verbose_mode 1", "set shell_mode shell"}},
      {"set-up refused by the pool", "init", {},
       "VQ> 5000 ERROR: open3: exec of /x/ruduz failed: No such file or directory\n"
       "VQ> 5000 ERROR: command '/x/ruduz' not foundVQ> 5000 WARNING: check VQ Client installation",
       {}, 0, std::nullopt, {}, true},
      {"login", "login", {{"login_username", "admin"}, {"login_password", "secret"}}, "",
       {"VQ> 101 Username:\n", "VQ> 102 Password:\n", "VQ> 103 Login successful\n" + P}, 1, std::nullopt,
       {"login", "admin", "secret"}},
      {"login on lines that stay open", "login", {{"login_username", "admin"}, {"login_password", "secret"}}, "",
       {"VQ> 101 Username: ", "VQ> 102 Password: ", "VQ> 103 Login successful\n" + P}, 1, std::nullopt,
       {"login", "admin", "secret"}},
      {"login refused on lines that stay open", "login", {{"login_username", "admin"}, {"login_password", "wrong"}},
       "", {"VQ> 101 Username: ", "VQ> 102 Password: ", "VQ> 500 ERROR: login failed\n" + P}, 0, std::nullopt,
       {"login", "admin", "wrong"}},
      {"login refused", "login", {{"login_username", "admin"}, {"login_password", "wrong"}}, "",
       {"VQ> 101 Username:\n", "VQ> 102 Password:\n", "VQ> 500 ERROR: login failed\n" + P}, 0, std::nullopt,
       {"login", "admin", "wrong"}},
      {"login answered out of sequence", "login", {{"login_username", "a"}, {"login_password", "b"}}, "",
       {"VQ> 500 ERROR: already\n" + P}, 0, std::nullopt, {"login"}},
      {"the connection closes in the middle of a body", "userlist", {}, "", {"a\nb"}, 0, "a\n", {"userlist"},
       true},
      {"exit", "exit", {}, "", {"VQ> 999 Bye\n"}, 1, std::nullopt, {"exit"}, true},
  };
  return all;
}

// Every case runs with the script delivered in reads of the three sizes named in the trace, so a
// reply split anywhere, down to one byte at a time, must give the same status, result and lines.
TEST(ReplySequenceTest, RunsEachDialogueAndLeavesTheConnectionInStep) {
  // The answer for a follow-up userlevel; if anything of the first dialogue were left unread, that
  // command would meet it first and its status or result would differ.
  const std::string nextAnswer = "VQ> 135 User: b\nLevel: user\n" + P;
  for (const Case& c : cases()) {
    for (std::size_t pieceSize : {0, 1, 5}) {
      SCOPED_TRACE(std::string(c.what) + ", reads of " + std::to_string(pieceSize));
      ScriptedCommander commander(c.greeting, c.answers, pieceSize);
      // Set before anything runs, so that the end of the script reads as a closed connection
      // rather than as output still to come.
      if (c.closes) commander.closeWhenDone();
      commander.setCommandArguments(c.arguments);
      EXPECT_EQ(run(commander, c.command), c.status);
      EXPECT_EQ(commander.resetResult(), c.result);
      EXPECT_EQ(commander.lines(), c.lines);

      // Exactly the values of password arguments are hidden from the log.
      std::set<std::string> passwords;
      // A line must be hidden exactly when it equals the value of an argument whose name holds
      // "password" in lower case; in "login" the lines "login", "admin" and "secret" must be
      // flagged false, false and true.
      for (const auto& [name, value] : c.arguments)
        if (name.find("password") != std::string::npos) passwords.insert(value);
      for (std::size_t i = 0; i < commander.lines().size(); ++i)
        EXPECT_EQ(commander.hidden()[i], passwords.count(commander.lines()[i]) == 1) << commander.lines()[i];

      // A closed connection takes no second command.
      if (c.closes) continue;
      // Nothing of the first answer is left for the next command.
      EXPECT_EQ(commander.waiting(), "");
      // Drops the case's arguments so the follow-up userlevel runs with none.
      commander.resetCommandArguments();
      commander.addAnswers({nextAnswer});
      // Success here shows that the first dialogue consumed its whole answer, prompt included, and
      // no more.
      EXPECT_EQ(run(commander, "userlevel"), 1);
      EXPECT_EQ(commander.resetResult(), "User: b\nLevel: user\n");
    }
  }
}

// An expect text of an unknown form (two digits, four digits after "|", a code with a letter)
// raises an error that quotes it, and only when the interpreter gets to that step: the sending
// step and the "|208" step before it come first.
TEST(ReplySequenceTest, StepsOfUnknownFormFailWhenReached) {
  struct Case {
    // Each step is written as its expect text, its action and the action's parameters.
    ReplySequence sequence;
    std::string expected;
  };
  const Case cases[] = {
      {{{"12", StepAction::DoNothing, {}}}, "12"},
      {{{"", StepAction::SendStrBytes, {"nop"}}, {"|1234", StepAction::DoNothing, {}}}, "|1234"},
      {{{"", StepAction::SendStrBytes, {"nop"}},
        {"|208", StepAction::DoNothing, {}},
        {"10x", StepAction::DoNothing, {}}},
       "10x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // No greeting and a single prompt answer, enough for the nop to be sent and answered before
    // the bad step.
    ScriptedCommander commander("", {P});
    try {
      commander.exec(c.sequence);
      // Reaching this line means the bad step went by without an error.
      ADD_FAILURE() << "no exception";
    } catch (const Exception::VQCommander::Error& e) {
      EXPECT_EQ(e.toString(),
                "Exception::VQCommander::Error: Error: Sequence execution aborted: wrong sequence syntax: "
                "unrecognized expect parameter '" + c.expected + "'\n");
    }
  }
}

// Each command misses exactly one argument: nodeadd its command line, adduser its password,
// changeuserpassword its new password, while the other arguments they need are set below.
TEST(ReplySequenceTest, AnArgumentWithoutValueFailsBeforeAnythingIsSent) {
  // The password is found missing before the command goes out, not at the
  // server's prompt, where the next command's line would answer it.
  const std::pair<const char*, const char*> cases[] = {
      {"nodeadd", "nodeaddcommand"}, {"adduser", "password"}, {"changeuserpassword", "newpassword"}};
  for (const auto& [name, missing] : cases) {
    SCOPED_TRACE(name);
    // If the command went out, this password question would be waiting for a line, which the next
    // command's line would answer.
    ScriptedCommander commander("", {"VQ> 102 Password:\n"});
    commander.setCommandArguments({{"useraddcommand", "adduser"}, {"userchangepasswordcommand", "passwd"},
                                   {"currentpassword", "x"}});
    try {
      commander.exec_new(ServerCommandTable::find(name)->sequence);
      ADD_FAILURE() << "no exception";
    } catch (const Exception::VQCommander::Error& e) {
      EXPECT_EQ(e.toString(), "Exception::VQCommander::Error: Error: Undefined value for sequence parameter '" +
                                  std::string(missing) + "'.\n");
    }
    // Nothing sent: the check runs before the first line goes out.
    EXPECT_TRUE(commander.lines().empty());
  }
}

// The name test ignores case, so "Password" is hidden as "login_password" is, while
// "login_username" is not.
TEST(ReplySequenceTest, ArgumentsNamingAPasswordInAnyCaseAreHidden) {
  ScriptedCommander commander("", {});
  commander.setCommandArguments({{"Password", "a"}, {"login_password", "b"}, {"login_username", "c"}});
  // A second call adds to the arguments already set and replaces only the value of a name it
  // repeats, so "d" replaces "c" while "a" and "b" stay.
  commander.setCommandArguments({{"login_username", "d"}});
  for (const char* name : {"Password", "login_password", "login_username"}) commander.sendStrParameterBytes(name);
  EXPECT_EQ(commander.lines(), (std::vector<std::string>{"a", "b", "d"}));
  EXPECT_EQ(commander.hidden(), (std::vector<bool>{true, true, false}));
}

}  // namespace

// The reply line a sequence stopped at reaches the caller whole, code and
// text, so that a refusal can be reported with the server's words.
TEST(ReplySequenceTest, TheReplyASequenceStoppedAtIsKept) {
  // stoppedAtReply holds the reply line, without its line end, at which the last run stopped. A
  // run that stops at no reply clears it to "", so an earlier refusal never carries over: a bare
  // prompt gives status 0 yet clears it, as does a 593 that the run goes past.
  struct Case {
    const char* what;
    std::string command;
    VQCommander::Arguments arguments;
    std::string answer;
    int status;
    std::string stoppedAt;
  } cases[] = {
      {"refused instead of the prompt", "suspendsession", {{"suspendcommand", "suspend --sessionid=\"x\""}},
       "VQ> 500 ERROR: unknown session 'x'\n" + P, 0, "VQ> 500 ERROR: unknown session 'x'"},
      {"refused instead of 126", "broadcast", {{"broadcastcommand", "broadcast --message=\"\" "}},
       "VQ> 500 ERROR: the message is empty\n" + P, 0, "VQ> 500 ERROR: the message is empty"},
      {"ran to its end", "broadcast", {{"broadcastcommand", "broadcast --message=\"a\" "}}, "VQ> 126 sent\n" + P,
       1, ""},
      {"answered by a bare prompt", "userlevel", {}, P, 0, ""},
      {"a 593 that the run goes past", "configureGetValue", {{"configureGetValueCommand", kGetValue}},
       "VQ> 593 ERROR: unset\nvalue\n" + P, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first answer refuses the suspendsession run that every case starts with; the second
    // answers the case's own command.
    ScriptedCommander commander("", {"VQ> 500 ERROR: earlier\n" + P, c.answer});
    commander.setCommandArguments({{"suspendcommand", "suspend"}});
    EXPECT_EQ(run(commander, "suspendsession"), 0);
    EXPECT_EQ(commander.stoppedAtReply(), "VQ> 500 ERROR: earlier");
    // Cleared first because setCommandArguments only adds, and the case must run with its own
    // arguments alone.
    commander.resetCommandArguments();
    commander.setCommandArguments(c.arguments);
    EXPECT_EQ(run(commander, c.command), c.status);
    EXPECT_EQ(commander.stoppedAtReply(), c.stoppedAt);
  }
}
