// The reply side of VQCommander: the two reply-sequence interpreters, the
// actions their steps name, the command arguments and the result text.
#include <algorithm>
#include <cctype>

#include "link/Exception/VQCommanderExceptions.h"
#include "link/VQCommander.h"
#include "startup/VIVerezidLog.h"
#include "startup/TextFields.h"

namespace {

using BodyEnd = ReplyReader::BodyEnd;

void log(const std::string& text, const char* level) { VIVerezidLog::log(text, level, "VQCommander"); }

[[noreturn]] void fail(const std::string& logText, const std::string& exceptionText) {
  log(logText, "ERROR");
  throw Exception::VQCommander::Error(exceptionText);
}

bool isCode(std::string_view text) {
  return text.size() == 3 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}
bool isRequired(const std::string& expected) { return isCode(expected); }
bool isOptional(const std::string& expected) {
  return expected.size() == 4 && expected[0] == '|' && isCode(std::string_view(expected).substr(1));
}
bool isKnownForm(const std::string& expected) {
  return expected.empty() || expected == "*" || isRequired(expected) || isOptional(expected);
}

[[noreturn]] void wrongSyntax(const std::string& expected) {
  const std::string text =
      "Sequence execution aborted: wrong sequence syntax: unrecognized expect parameter '" + expected + "'";
  fail(text, text);
}

using TextFields::isTrue;

// Passwords never reach the log: any argument whose name says it is one.
bool namesPassword(const std::string& name) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("password") != std::string::npos;
}

// "Received Command: " + each argument of a step; a hidden text as '*****'.
void logArguments(const ReplyStep& step) {
  for (std::size_t i = 0; i < step.arguments.size(); ++i) {
    const bool hidden = i == 0 && step.action == StepAction::SendStrBytes && step.arguments.size() > 1 &&
                        isTrue(step.arguments[1]);
    log("Received Command: " + (hidden ? std::string("*****") : step.arguments[i]), "EXEC");
  }
}

}  // namespace

int VQCommander::exec(const ReplySequence& sequence) { return runSequence(sequence, BodyEnd::Plain); }

int VQCommander::exec_new(const ReplySequence& sequence) {
  return runSequence(sequence, BodyEnd::PromptOnly);
}

int VQCommander::runSequence(const ReplySequence& sequence, BodyEnd end) {
  // A missing argument is found before the command goes out: found at its
  // prompt, it would leave the server waiting for an answer that the next
  // command's line would then give.
  for (const ReplyStep& step : sequence) {
    if (step.action != StepAction::SendStrParameterBytes) continue;
    const std::string name = step.arguments.empty() ? "" : step.arguments[0];
    if (!rhCommandArguments_.count(name))
      fail("Undefined value for sequence parameter '" + name + "'",
           "Undefined value for sequence parameter '" + name + "'.");
  }
  stoppedAtReply_.clear();
  struct Running {
    bool& flag;
    explicit Running(bool& f) : flag(f) { flag = true; }
    ~Running() { flag = false; }
  } running(inSequence_);
  const int status = interpret(sequence, end);
  if (!reader_.inStep()) bringIntoStep(end);
  return status;
}

int VQCommander::interpret(const ReplySequence& sequence, BodyEnd end) {
  std::size_t at = 0;
  while (at < sequence.size()) {
    const ReplyStep& step = sequence[at];
    const std::string& expected = step.expected;
    logArguments(step);

    if (expected.empty()) {
      act(step, step.arguments);
      ++at;
      continue;
    }

    if (expected == "*") {
      std::optional<std::string> line = reader_.shiftBodyLine(end);
      if (!line && end == BodyEnd::Plain) return 0;
      std::vector<std::string> lineArgument(1);
      while (line) {
        lineArgument.front() = std::move(*line);
        act(step, lineArgument);
        line = reader_.shiftBodyLine(end);
      }
      ++at;
      continue;
    }

    if (isOptional(expected)) {
      log("waiting for optional message '" + expected + "' from server", "INFO");
      std::optional<std::string> code = reader_.shiftMessage(end);
      if (!code) {
        log("An error is occurred while trying to read bytes from vqssh pipe", "ERROR");
        return 0;
      }
      log("Got message from VQ Server with code: " + *code, "INFO");
      // The optional steps in a row test this one reply; the first that
      // matches runs and the ones before it are skipped.
      while (at < sequence.size() && isOptional(sequence[at].expected) &&
             sequence[at].expected != "|" + *code)
        ++at;
      if (at == sequence.size()) return 1;
      const ReplyStep& next = sequence[at];
      if (isOptional(next.expected)) {
        act(next, next.arguments);
        ++at;
        continue;
      }
      if (end == BodyEnd::PromptOnly && next.expected == "*") {
        // The body follows; a prompt read here is the body's end and the
        // following step's reply, so it must not be lost. Any other reply
        // that no optional step awaited (a refusal, say) is the body's
        // first line, whole, as every reply line in such a body is.
        if (*code == "105")
          reader_.putBackPrompt();
        else
          reader_.putBackReplyHead(*code);
        continue;
      }
      if (!isKnownForm(next.expected)) wrongSyntax(next.expected);
      logArguments(next);
      if (next.expected == *code) {
        act(next, next.arguments);
        ++at;
        continue;
      }
      log(errorText(code, end), "ERROR");
      return 0;
    }

    if (isRequired(expected)) {
      std::optional<std::string> code = reader_.shiftMessage(end);
      if (code && *code == expected) {
        act(step, step.arguments);
        ++at;
        continue;
      }
      const std::string text = errorText(code, end);
      if (end == BodyEnd::PromptOnly) {
        log(text, "ERROR");
        return 0;
      }
      log("exec(): " + text + " [" + code.value_or("") + "]", "ERROR");
      if (code != "593") return 0;
      // A 593 reply carries a message for the caller; the run goes on as
      // if the expected reply had come.
      stoppedAtReply_.clear();
      pushResult(text);
      ++at;
      continue;
    }

    wrongSyntax(expected);
  }
  return 1;
}

std::string VQCommander::errorText(const std::optional<std::string>& code, BodyEnd end) {
  // The prompt has no text: the server now waits for a line.
  if (code == "105") return "";
  std::string text = reader_.shiftBodyLine(end).value_or("");
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (code) stoppedAtReply_ = "VQ> " + *code + " " + text;
  if (text.starts_with("ERROR: ")) return text.substr(7);
  std::size_t upper = text.find("Error: "), lower = text.find("error: ");
  std::size_t first = std::min(upper, lower);
  if (first != std::string::npos) text.erase(first, 7);
  return text;
}

void VQCommander::bringIntoStep(BodyEnd end) {
  log("reading the rest of the server's answer up to its next prompt", "INFO");
  while (std::optional<std::string> code = reader_.shiftMessage(end))
    if (*code == "105" || *code == "999") return;
}

void VQCommander::act(const ReplyStep& step, const std::vector<std::string>& arguments) {
  static const std::string none;
  const std::string& first = arguments.empty() ? none : arguments.front();
  switch (step.action) {
    case StepAction::SendStrBytes:
      sendStrBytes(first, arguments.size() > 1 && isTrue(arguments[1]));
      reader_.lineSent();
      break;
    case StepAction::SendStrParameterBytes:
      sendStrParameterBytes(first);
      reader_.lineSent();
      break;
    case StepAction::PushResult:
      if (!arguments.empty()) pushResult(arguments.back());
      break;
    case StepAction::ResetResult:
      resetResult();
      break;
    case StepAction::DoNothing:
      break;
  }
}

void VQCommander::sendStrParameterBytes(const std::string& name) {
  auto it = rhCommandArguments_.find(name);
  if (it == rhCommandArguments_.end())
    fail("Undefined value for sequence parameter '" + name + "'",
         "Undefined value for sequence parameter '" + name + "'.");
  sendStrBytes(it->second, namesPassword(name));
}

void VQCommander::setCommandArguments(const Arguments& arguments) {
  for (const auto& [name, value] : arguments) rhCommandArguments_[name] = value;
}

void VQCommander::resetCommandArguments() { rhCommandArguments_.clear(); }

void VQCommander::pushResult(const std::string& text) {
  log("pushResult(): saving the last line read", "DEBUG");
  if (!currentResult_) currentResult_.emplace();
  currentResult_->append(text);
}

std::optional<std::string> VQCommander::resetResult() {
  log("resetResult(): resetting result", "DEBUG");
  std::optional<std::string> collected = std::move(currentResult_);
  currentResult_ = "";
  return collected;
}

bool VQCommander::connected() const { return reader_.receivedHello() && !reader_.receivedBye(); }
