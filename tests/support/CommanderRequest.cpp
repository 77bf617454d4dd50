/*
 * Runs a VQServerCommander in a forked child so a test can drive it with JSON orders and kill it
 * part way. Each parent method turns its call into an order object with a "do" field, sends it
 * over the ChildProcess channel and parses the JSON answer. The child builds the commander and
 * reports "made:<connection id>" or the failure. It then answers orders one at a time until "end"
 * or end of input. Because the child answers in turn, started must be read first, and after
 * startExec the next order returns the exec's answer instead of its own.
 */
#include "tests/support/CommanderRequest.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "commands/Exception/VQServerCommanderExceptions.h"
#include "commands/VQServerCommander.h"
#include "link/Exception/VQCommanderExceptions.h"
#include "link/RequestHooks.h"
#include "link/ServerVersion.h"
#include "startup/ConfigStore.h"
#include "startup/VIVerezidLog.h"
#include "tests/support/LeftoverCheck.h"
#include "tests/support/LinkRequest.h"

namespace testsupport {
namespace {

using nlohmann::json;

// Set in the child only, before any logging; appendToLogFile reopens it for each entry.
std::string logPath;

// Appends every log entry to logPath; also used by a pool forked from here.
void appendToLogFile(const std::string& ident, const std::string& text) {
  // Opening afresh with O_APPEND for each entry lets the child and processes forked from it add
  // whole lines to one file; an entry is dropped if the open fails.
  int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string line = ident + " " + text + "\n";
  ssize_t ignored = write(fd, line.data(), line.size());
  (void)ignored;
  close(fd);
}

// Turns a caught exception into "<kind>:<text>" for tests to compare; the first matching catch
// decides the kind, and a thrown value of none of these types escapes describe.
std::string describe(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Exception::VQServerCommander::General& e) {
    return "General:" + e.toString();
  } catch (const Exception::VQServerCommander::ConnectionBad& e) {
    return "ConnectionBad:" + e.toString();
  } catch (const Exception::VQServerCommander::ConnectionBusy& e) {
    return "ConnectionBusy:" + e.toString();
  } catch (const Exception::VQCommander::ConnectionLost& e) {
    return "ConnectionLost:" + e.toString();
  } catch (const Exception::VQCommander::ReplyDeadline& e) {
    return "ReplyDeadline:" + e.toString();
  } catch (const Exception::VQCommander::Error& e) {
    return "VQCommander::Error:" + e.toString();
  } catch (const Exception::Common& e) {
    return "other:" + e.toString();
  } catch (const std::exception& e) {
    return std::string("other:") + e.what();
  }
}

json optionalText(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// Dispatches on "do"; any name not matched, such as "state", returns a snapshot of the commander's
// connection fields and the server version description, which is null when unknown.
json obey(VQServerCommander& commander, const json& order) {
  const std::string what = order.at("do");
  if (what == "login") {
    auto [reachable, loggedIn] = commander.login(order.at("name"), order.at("password"));
    return {{"reachable", reachable}, {"loggedIn", loggedIn}};
  }
  if (what == "exec") {
    VQCommander::Arguments arguments;
    // Each argument arrives as a two-element array [key, value].
    for (const json& pair : order.at("arguments")) arguments.emplace_back(pair.at(0), pair.at(1));
    return {{"status", commander.exec(order.at("name").get<std::string>(), arguments)}};
  }
  if (what == "getResult") return {{"result", optionalText(commander.getResult())}};
  if (what == "logoutBye") return {{"loggedIn", commander.logout_bye()}};
  if (what == "finish") {
    commander.finish();
    return json::object();
  }
  return {{"isConnected", commander.isConnected()},
          {"isLogged", commander.isLogged()},
          {"connected", commander.connected()},
          {"connectionId", commander.getConnectionId()},
          {"version", optionalText(ServerVersion::description())}};
}

int serve(const MessageChannel& channel, const std::string& host, const std::string& port,
          const std::string& connectionId) {
  std::unique_ptr<VQServerCommander> commander;
  try {
    commander = std::make_unique<VQServerCommander>(host, port, connectionId);
    channel.send("made:" + commander->getConnectionId());
  } catch (...) {
    // A failure to build the commander is sent as the first message and ends the child with 0, so
    // the test learns of it through started rather than the exit status.
    channel.send(describe(std::current_exception()));
    return 0;
  }
  // Waits up to an hour for each order; end of input or that timeout ends the loop, and the child
  // exits with 0.
  while (std::optional<std::string> message = channel.receive(std::chrono::hours(1))) {
    // A message that is not JSON throws here, outside the try, which ends the child with status
    // 99.
    json order = json::parse(*message);
    // An end order gets no answer; the child just exits.
    if (order.at("do") == "end") return 0;
    json answer;
    try {
      answer = obey(*commander, order);
    } catch (...) {
      answer = {{"exception", describe(std::current_exception())}};
    }
    // Binary replies (images) are not valid UTF-8; such bytes are replaced.
    channel.send(answer.dump(-1, ' ', false, json::error_handler_t::replace));
  }
  return 0;
}

}  // namespace

CommanderRequest::CommanderRequest(const std::string& host, const std::string& port,
                                   const std::string& connectionId, const std::string& logFile,
                                   const std::string& executingOperation) {
  // The setup in this lambda runs only in the child, so the test process's log sink, configuration
  // and hooks stay as they were.
  child_ = std::make_unique<ChildProcess>([=](const MessageChannel& channel) {
    logPath = logFile;
    // Nothing an earlier test of the same process read is known here.
    ServerVersion::clearDescription();
    CONFIG.define("SessionLogLevel", "DEBUG");
    VIVerezidLog::setSink(appendToLogFile);
    // For the life of the child, this hook returns the operation name given to the constructor.
    RequestHooks::registered().executingOperation = [executingOperation] { return executingOperation; };
    return serve(channel, host, port, connectionId);
  });
}

std::string CommanderRequest::started(std::chrono::milliseconds timeout) {
  // The first message is "made:<id>", a described failure, or "no answer" after the timeout; on
  // success, when poolPid gives a positive pid for that id, it is passed to rememberPool.
  std::string outcome = child_->receive(timeout).value_or("no answer");
  if (outcome.rfind("made:", 0) == 0 && poolPid(outcome.substr(5)) > 0) rememberPool(poolPid(outcome.substr(5)));
  return outcome;
}

json CommanderRequest::order(const json& message) {
  child_->send(message.dump());
  // Each order waits up to 120 seconds; with exceptions off, an answer that is not valid JSON
  // parses to a discarded value instead of throwing.
  std::optional<std::string> answer = child_->receive(std::chrono::seconds(120));
  if (!answer) return {{"exception", "no answer"}};
  return json::parse(*answer, nullptr, false);
}

json CommanderRequest::login(const std::string& name, const std::string& password) {
  return order({{"do", "login"}, {"name", name}, {"password", password}});
}

namespace {
json execOrder(const std::string& name, const CommanderRequest::Arguments& arguments) {
  json pairs = json::array();
  for (const auto& [key, value] : arguments) pairs.push_back({key, value});
  return {{"do", "exec"}, {"name", name}, {"arguments", pairs}};
}
}  // namespace

json CommanderRequest::exec(const std::string& name, const Arguments& arguments) {
  return order(execOrder(name, arguments));
}

void CommanderRequest::startExec(const std::string& name, const Arguments& arguments) {
  // Sends the exec order without waiting; its answer stays in the pipe for the next receive, so a
  // test can kill or end the child while the exec runs.
  child_->send(execOrder(name, arguments).dump());
}

json CommanderRequest::getResult() { return order({{"do", "getResult"}}); }
json CommanderRequest::logoutBye() { return order({{"do", "logoutBye"}}); }
json CommanderRequest::finish() { return order({{"do", "finish"}}); }
json CommanderRequest::state() { return order({{"do", "state"}}); }

void CommanderRequest::kill() {
  ::kill(child_->pid(), SIGKILL);
  child_->wait();
}

int CommanderRequest::end() {
  // Asks the child to leave its loop, then returns its exit status, which is 0 after a normal end.
  child_->send(json{{"do", "end"}}.dump());
  return child_->wait();
}

}  // namespace testsupport
