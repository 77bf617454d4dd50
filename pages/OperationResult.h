#pragma once
// How the user and node pages judge what a server operation did.
#include <string>
#include <string_view>

#include "commands/ServerOperation.h"
#include "web/PageTemplate.h"

namespace Pages {

enum class OperationResult {
  Done,
  Failed,
  NoReply,      // the server said nothing: the operation's effect must tell
  LineTooLong,  // refused before sending
};

// Failed by ServerOperation's one failure rule or by "error" anywhere in
// the lower-cased reply; NoReply for an empty reply (or "0") that passes
// both; LineTooLong for a line the transport cannot frame.
OperationResult resultOf(const ServerOperation::Outcome& outcome);

// What the server answered: the reply text and, when the dialogue stopped
// at an unexpected reply line, that line too.
std::string replyText(const ServerOperation::Outcome& outcome);

// True when text holds head, then on the same line any text, then tail
// (the server's phrases such as "Node: <node> is already running").
bool holdsPhrase(std::string_view text, std::string_view head, std::string_view tail = "");

// Tells a list load (history, user list) that the server refused by
// ServerOperation's one rule: OPERATIONMESSAGE "last.operation.failed",
// unless an operation of this request has told its own outcome there, and
// the server's lines added to SERVEROPERATIONMESSAGE (unless it shows them
// already). A load refused before sending asked the server nothing and is
// not told. Returns true when it told a refusal.
bool tellRefusedLoad(Web::PageTemplate& tmpl, const ServerOperation::Outcome& outcome);

}  // namespace Pages
