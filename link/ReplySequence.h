#pragma once
// A reply sequence describes one dialogue with the server as data: a list
// of steps, each an expected reply, an action and the action's arguments.
//
// Expected:
//   ""       run the action now, reading nothing
//   "*"      read body lines and run the action once for each line
//   "NNN"    a required reply: the next reply must have code NNN
//   "|NNN"   an optional reply: run the action only if the next reply has
//            code NNN. Optional steps in a row test one reply together.
#include <string>
#include <vector>

enum class StepAction {
  // Sends the fixed text of the first argument; a true second argument
  // hides it in the log.
  SendStrBytes,
  // Sends the value of the command argument named by the first argument.
  SendStrParameterBytes,
  // Appends the body line ("*" steps) to the result text.
  PushResult,
  // Empties the result text.
  ResetResult,
  DoNothing,
};

struct ReplyStep {
  std::string expected;
  StepAction action = StepAction::DoNothing;
  std::vector<std::string> arguments;
};

using ReplySequence = std::vector<ReplyStep>;
