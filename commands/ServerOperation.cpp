/*
 * Implements the one failure rule and the value checks. isFailureLine judges a single line, and
 * failed and failureLines apply it to every line of a reply through eachLine. run refuses an
 * over-long argument before handing the command to the commander, then packs its status, stop line
 * and result text into an Outcome.
 */
#include "commands/ServerOperation.h"

#include "link/PoolPipes.h"

namespace ServerOperation {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Calls f with every line of text, without its line end.
template <typename F>
void eachLine(std::string_view text, F f) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    f(text.substr(start, end - start));
    // Skipping past the "\n" means a reply that ends in "\n" gives no empty last line, while an
    // empty line in the middle is still passed to f.
    start = end + 1;
  }
}

}  // namespace

bool Outcome::failed() const { return refused != Refusal::None || ServerOperation::failed(status, reply); }

std::string Outcome::serverLines() const {
  std::string lines = failureLines(reply);
  if (!stoppedAt.empty()) lines += stoppedAt + "\n";
  return lines;
}

bool isFailureLine(std::string_view line) {
  constexpr std::string_view prefix = "VQ> ";
  if (!line.starts_with(prefix)) return false;
  std::size_t end = prefix.size();
  while (end < line.size() && isDigit(line[end])) ++end;
  const std::size_t digits = end - prefix.size();
  if (digits == 0) return false;
  // "VQ> 593 No such user" passes here. "VQ> 5930 x" has four digits and falls to the ERROR test.
  // "VQ> 512" with nothing after it fails both tests.
  if (digits == 3 && line[prefix.size()] == '5' && end < line.size() && line[end] == ' ') return true;
  return line.substr(end).starts_with(" ERROR:");
}

bool failed(int status, std::string_view reply) {
  // Status 0 means the sequence stopped short of its end, and that counts as a failure whatever
  // the reply holds.
  if (status == 0) return true;
  bool found = false;
  eachLine(reply, [&](std::string_view line) { found = found || isFailureLine(line); });
  return found;
}

std::string failureLines(std::string_view reply) {
  std::string lines;
  eachLine(reply, [&](std::string_view line) {
    if (isFailureLine(line)) lines.append(line).push_back('\n');
  });
  return lines;
}

bool isSendable(std::string_view value) { return isSendableAtPrompt(value) && !value.ends_with('\\'); }

bool isSendableAtPrompt(std::string_view value) {
  for (char c : value) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || byte < 0x20 || byte == 0x7f) return false;
  }
  return true;
}

std::size_t longestLine() { return PoolPipes::kMaxFramedLine - PoolPipes::kCookieLength - 1; }

Outcome refusal(Refusal why) {
  Outcome outcome;
  outcome.refused = why;
  return outcome;
}

Outcome run(VQServerCommander& commander, const std::string& command, const VQCommander::Arguments& arguments) {
  for (const auto& [name, value] : arguments)
    if (value.size() > longestLine()) return refusal(Refusal::LineTooLong);
  Outcome outcome;
  outcome.status = commander.exec(command, arguments);
  outcome.stoppedAt = commander.stoppedAtReply();
  // A missing result is stored as "", so failed() then rests on the status alone.
  outcome.reply = commander.getResult().value_or("");
  return outcome;
}

}  // namespace ServerOperation
