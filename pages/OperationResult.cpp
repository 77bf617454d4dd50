/*
 * Turns a ServerOperation::Outcome into a page verdict and finds server phrases in reply text.
 * resultOf tests in a fixed order: refusal before sending, the transport's failure rule, "error"
 * in the reply, then emptiness. So an empty reply that failed is Failed, not NoReply.
 * tellRefusedLoad writes the two message variables without overwriting a message an operation
 * already set.
 */
#include "pages/OperationResult.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "pages/PageParameters.h"
#include "web/OperationMessages.h"

namespace Pages {

OperationResult resultOf(const ServerOperation::Outcome& outcome) {
  if (outcome.refused == ServerOperation::Refusal::LineTooLong) return OperationResult::LineTooLong;
  if (outcome.failed()) return OperationResult::Failed;
  std::string lowered = replyText(outcome);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Searches replyText, so a stopping line holding "ERROR" also fails; the emptiness test below
  // reads reply alone.
  if (lowered.find("error") != std::string::npos) return OperationResult::Failed;
  if (outcome.reply.empty() || outcome.reply == "0") return OperationResult::NoReply;
  return OperationResult::Done;
}

std::string replyText(const ServerOperation::Outcome& outcome) {
  if (outcome.stoppedAt.empty()) return outcome.reply;
  return outcome.reply + outcome.stoppedAt + "\n";
}

bool holdsPhrase(std::string_view text, std::string_view head, std::string_view tail) {
  for (std::size_t at = text.find(head); at != std::string_view::npos; at = text.find(head, at + 1)) {
    if (tail.empty()) return true;
    const std::size_t found = text.find(tail, at + head.size());
    // Head and tail must share a line. In "Node: a\nb is already running" the span from "Node: "
    // up to the tail holds a newline, so the next head is tried.
    if (found != std::string_view::npos && text.substr(at, found - at).find('\n') == std::string_view::npos)
      return true;
  }
  return false;
}

bool tellRefusedLoad(Web::PageTemplate& tmpl, const ServerOperation::Outcome& outcome) {
  if (outcome.refused != ServerOperation::Refusal::None || !outcome.failed()) return false;
  if (!tmpl.has("OPERATIONMESSAGE")) setMessage(tmpl, "OPERATIONMESSAGE", "last.operation.failed");
  // Words the page shows already (two loads refused alike) are not repeated.
  const std::string words = Actions::get_server_operation_message(outcome.serverLines());
  const std::string* told = tmpl.get("SERVEROPERATIONMESSAGE");
  if (!told)
    tmpl.set("SERVEROPERATIONMESSAGE", words);
  else if (told->find(words) == std::string::npos)
    tmpl.set("SERVEROPERATIONMESSAGE", *told + words);
  return true;
}

}  // namespace Pages
