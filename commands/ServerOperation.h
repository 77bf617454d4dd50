#pragma once
// The rules that every operation the console runs on a VQ server keeps, in
// one place: which values may stand in a command line, how long a line may
// be, and when the server refused the operation. The session operations use
// them; so do the user, node, profile and configuration operations.
//
// The one failure rule. An operation failed when
//   - its reply sequence did not run to its end (status 0), or
//   - any line of its reply is a failure line: "VQ> " followed by exactly
//     three digits, the first a 5, and a blank (a 5xx reply), or "VQ> ",
//     one or more digits and " ERROR:".
// An empty reply is not by itself a failure. A page that has a test of its
// own (an "error" in the reply, a phrase of the node commands) applies it
// in addition to this rule, never instead of it.
//
// Values are never changed to make them fit: a value holding a double quote
// or a control character is refused, and so is a value between double
// quotes that ends in a backslash (a server that reads its line with the
// usual quoting takes the backslash and the closing quote for a quote
// inside the value) and a line longer than the transport can frame.
// Nothing is sent then. What is sent at a prompt (a login name, a
// password) is not quoted: a backslash there is sent as typed.
#include <cstddef>
#include <string>
#include <string_view>

#include "commands/VQServerCommander.h"

namespace ServerOperation {

// Why an operation was refused before anything was sent.
enum class Refusal {
  None,
  InvalidValue,      // a value with a double quote or a control character
  InvalidSessionId,  // a session id that isSendable refuses or that holds ","
  LineTooLong,       // a line the transport could not frame
};

// What became of one operation.
struct Outcome {
  Refusal refused = Refusal::None;
  // The reply sequence's status: 1 when it ran to its end.
  int status = 0;
  // The result text the sequence collected.
  std::string reply;
  // The reply line at which the sequence stopped, or "".
  std::string stoppedAt;

  // True when the operation was refused or failed by the one rule.
  bool failed() const;
  // The server's own words about the failure: every failure line of the
  // reply, then the line the sequence stopped at, each ended by "\n".
  std::string serverLines() const;
};

// True for a failure line of the one rule (without its line end).
bool isFailureLine(std::string_view line);
// The one rule over a sequence's status and reply.
bool failed(int status, std::string_view reply);
// The failure lines of reply, each ended by "\n".
std::string failureLines(std::string_view reply);

// True when value may stand between the double quotes of a command line:
// isSendableAtPrompt, and no backslash at its end (a backslash elsewhere
// stays).
bool isSendable(std::string_view value);
// True when value may be sent at a prompt of the server: no double quote,
// no control character (below 0x20, or 0x7f).
bool isSendableAtPrompt(std::string_view value);

// The longest line the transport frames: 4096 bytes less the process
// cookie and the line end.
std::size_t longestLine();

// An outcome refused before sending.
Outcome refusal(Refusal why);

// Runs the named command with its arguments (command lines and prompt
// answers) and collects the outcome. An argument value longer than
// longestLine() refuses the whole command before anything is sent.
// Exceptions of the connection pass on.
Outcome run(VQServerCommander& commander, const std::string& command, const VQCommander::Arguments& arguments);

}  // namespace ServerOperation
