/*
 * Builds and runs the command object for one server connection. The constructor parses the port
 * and connection id into transport parameters, then either starts a fresh connection or
 * re-attaches a remembered one. login runs the set-up sequence once and then the login sequence
 * with the credentials as command arguments. exec finds a command in ServerCommandTable and runs
 * it. Sequences that exec and login run go through watchingForLoss, which turns an ended
 * connection into a marked request and ConnectionLost. logout_bye and finish declare the close
 * expected before sending bye or exit.
 */
#include "commands/VQServerCommander.h"

#include <cctype>
#include <climits>

#include "commands/Exception/VQServerCommanderExceptions.h"
#include "commands/ServerCommandTable.h"
#include "link/Exception/VQCommanderExceptions.h"
#include "link/RequestHooks.h"
#include "startup/VIVerezidLog.h"

namespace {

void log(const std::string& text, const char* level) { VIVerezidLog::log(text, level, "VQServerCommander"); }

// The leading decimal number of text (leading blanks and a sign allowed),
// or 0.
long leadingNumber(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  long value = 0;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at)
    value = value > (LONG_MAX - 9) / 10 ? LONG_MAX : value * 10 + (text[at] - '0');
  return negative ? -value : value;
}

// The connection id to attach: "0" (a new connection) when the text does
// not begin with a number other than 0, else the text without blanks
// around it (the pool's "<pid>-<token>").
std::string connectionIdOf(const std::string& text) {
  // A nonzero leading number proves a digit is present, so first and last below are never npos.
  // Example: " 123-tok\n" becomes "123-tok", while "0-tok" or "abc" becomes "0".
  if (!VQServerCommander::enableConnectionReuse || leadingNumber(text) == 0) return "0";
  const std::size_t first = text.find_first_not_of(" \t\n\r\f\v");
  const std::size_t last = text.find_last_not_of(" \t\n\r\f\v");
  return text.substr(first, last - first + 1);
}

VQCommander::Parameters transportParameters(const std::string& host, long port, const std::string& id) {
  return {{"hostname", host}, {"portnumber", std::to_string(port)}, {"connectionid", id}};
}

// Marks the connection lost for the request and says so.
[[noreturn]] void reportLost(const std::string& id) {
  log("Connection with remote VQ Server lost", "ERROR");
  RequestHooks::markConnectionLost();
  throw Exception::VQCommander::ConnectionLost("Connection with remote VQ Server lost (connection id '" + id +
                                               "')");
}

// Runs a reply sequence; a connection that ends under it (outside bye and
// exit) is a lost connection. A reply deadline and a text that cannot be
// sent are failures of their own.
template <typename Run>
int watchingForLoss(VQCommander& commander, Run run) {
  int status;
  try {
    // The ended-connection check is made both after an error and after a normal return, because a
    // sequence can finish with a status on a connection that has gone. ReplyDeadline and
    // UnsendableText are rethrown as they are, even when the connection ended.
    status = run();
  } catch (const Exception::VQCommander::ReplyDeadline&) {
    throw;
  } catch (const Exception::VQCommander::UnsendableText&) {
    throw;
  } catch (const Exception::VQCommander::Error&) {
    if (commander.connectionLost()) reportLost(commander.getConnectionId());
    throw;
  }
  if (commander.connectionLost()) reportLost(commander.getConnectionId());
  return status;
}

// Empties the command arguments when a command ends, however it ends.
class ArgumentsReset {
 public:
  explicit ArgumentsReset(VQCommander& commander) : commander_(commander) {}
  // Runs on every way out of the enclosing scope, including exceptions.
  ~ArgumentsReset() { commander_.resetCommandArguments(); }
  ArgumentsReset(const ArgumentsReset&) = delete;
  ArgumentsReset& operator=(const ArgumentsReset&) = delete;

 private:
  VQCommander& commander_;
};

}  // namespace

VQServerCommander::VQServerCommander(const std::string& host, const std::string& port,
                                     const std::string& connectionId)
    : VQCommander(transportParameters(host, leadingNumber(port), connectionIdOf(connectionId))) {
  const std::string portText = std::to_string(leadingNumber(port));
  const std::string id = getConnectionId();
  // The id is read back from the base, so "0" here means a fresh connection. The flags then stay
  // false, and login must run the set-up and the login.
  if (id == "0") {
    log("new(): initializing connection to host: '" + host + "':'" + portText + "'. (Not reusing connection) ",
        "HARD");
    connectionStart();
    return;
  }
  log("new(): reusing connection id:'" + id + "' to host:'" + host + "' port:'" + portText + "'.", "HARD");
  try {
    connectionStart();
  } catch (const Exception::VQCommander::ConnectionBusy& busy) {
    throw Exception::VQServerCommander::ConnectionBusy(
        5000, "connection pipe '" + id + "' is busy: " + busy.getMessageText());
  } catch (const Exception::VQCommander::Error& bad) {
    throw Exception::VQServerCommander::ConnectionBad(
        5000, "connection pipe '" + id + "' is bad: " + bad.getMessageText());
  }
  // A re-attached connection counts as set up and logged in, so login skips the set-up sequence
  // for it.
  connectionInitialized_ = true;
  connectionLoggedIn_ = true;
  setEstablished();
  log("new(): Reusing already running RUDUZ connection.", "DEBUG");
}

int VQServerCommander::exec(const std::string& name, const Arguments& arguments) {
  log("Executing command: " + name, "EXEC");
  const ServerCommand* command = ServerCommandTable::find(name);
  if (!command) throw Exception::VQServerCommander::General("Error, undefined command '" + name + "'. ");
  // Created before the arguments are set, so they are emptied even when the sequence throws.
  ArgumentsReset reset(*this);
  setCommandArguments(arguments);
  return watchingForLoss(*this, [&] {
    // keepsErrorReplies in the table entry chooses exec_new over the base exec for the same
    // sequence.
    return command->keepsErrorReplies ? exec_new(command->sequence) : VQCommander::exec(command->sequence);
  });
}

std::pair<int, int> VQServerCommander::login(const std::string& name, const std::string& password) {
  int reachable = 1;
  if (!connectionInitialized_) {
    log("CONNECTION INITIALIZING...", "HARD");
    // Any nonzero status counts as set up; 0 leaves the connection unreachable.
    if (watchingForLoss(*this, [this] { return VQCommander::exec(ServerCommandTable::initSequence()); })) {
      log("CONNECTION INITIALIZED...", "HARD");
      connectionInitialized_ = true;
    } else {
      log("CONNECTION NOT INITIALIZED...", "ERROR");
      connectionInitialized_ = false;
      reachable = 0;
    }
  }
  if (reachable) {
    ArgumentsReset reset(*this);
    setCommandArguments({{"login_username", name}, {"login_password", password}});
    connectionLoggedIn_ =
        watchingForLoss(*this, [this] { return VQCommander::exec(ServerCommandTable::loginSequence()); }) == 1;
    if (connectionLoggedIn_) setEstablished();
  } else {
    connectionLoggedIn_ = false;
  }
  log("Connection status is: " + std::to_string(reachable), "HARD");
  return {reachable, connectionLoggedIn_ ? 1 : 0};
}

int VQServerCommander::logout_bye() {
  if (connectionLoggedIn_) {
    // The server ends the connection after bye: no loss.
    setClosingExpected(true);
    exec("bye");
    // Reached only when exec returns; if bye throws, the flag stays true.
    connectionLoggedIn_ = false;
  }
  return 0;
}

void VQServerCommander::finish() {
  if (connectionLoggedIn_) {
    // Nothing can be sent on a connection that has ended.
    if (!connectionEnded()) {
      setClosingExpected(true);
      VQCommander::exec(ServerCommandTable::exitSequence());
    }
    connectionLoggedIn_ = false;
    connectionInitialized_ = false;
  }
  // Covers a fresh connection that was never logged in, which still has its transport to close.
  if (connected()) {
    VQCommander::finish();
    connectionInitialized_ = false;
  }
}

void VQServerCommander::pushOperationResult(const std::string& message, const std::string& serverMessage) {
  const std::string entry = message + " (" + serverMessage + ")";
  log("pushOperationResult(): pushing " + entry, "HARD");
  // The stack is created on the first push, so pop gives nothing both before any push and once it
  // is empty.
  if (!lrOperationResult_) lrOperationResult_.emplace();
  lrOperationResult_->push_back(entry);
}

std::optional<std::string> VQServerCommander::popOperationResult() {
  log("popOperationResult(): popping ", "HARD");
  if (!lrOperationResult_ || lrOperationResult_->empty()) return std::nullopt;
  // Newest first: the last entry pushed is popped first.
  std::string entry = std::move(lrOperationResult_->back());
  lrOperationResult_->pop_back();
  return entry;
}
