#pragma once
// The input widget of a server configuration key, chosen by the key's
// style, and what its values mean:
//
//   "" or "string"            text field          inputTypeText
//   "readonly", "readonly()"  no input            noInputType
//   "integer", "integer()"    number field        inputTypeNumber
//   "string(a,b)"             text of a to b characters   inputTypeTextRange
//   "string(a,b,'empty')"     the same, or empty  inputTypeTextRangeEmpty
//   "integer(a, b)", "number(a, b)"
//                             number from a to b  inputTypeNumberRange
//   "list(i1, 'i2', \"i3\")"  one of the items    inputTypeSelect
//   "truefalse", "yesno", "enabledisable"
//                             two states          inputTypeTrueFalse,
//                                                 inputTypeYesNo,
//                                                 inputTypeEnableDisable
//   "path", "path('empty')"   a path              inputTypePath, inputTypePathEmpty
//   "vquser", "vqusers"       one user, several   inputTypeUserSingle,
//                                                 inputTypeUserMultiple
//
// The bounds a and b may be empty; a style may go on after its closing
// parenthesis. Any other style shows the value without an input.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/TemplateValues.h"

namespace Pages {

// True for the styles whose keys are never changed from the page.
bool isReadOnlyStyle(std::string_view style);

// The meaning of a value of a two-state style: true for "1" and the
// style's word for on ("true", "yes", "enable"), false for "0" and its
// word for off, compared whole and without regard to case; nothing for
// any other value or style.
std::optional<bool> twoStateMeaning(std::string_view style, std::string_view value);

// True when a posted value means the same as the current one: two-state
// values by their meaning, "vqusers" lists as sets of names, anything
// else as the same text.
bool sameMeaning(std::string_view style, std::string_view posted, std::string_view current);

// The items of a "list(...)" style, each without one blank at either end
// and one pair of enclosing double, then single, quotes; nothing for
// another style or one without its closing parenthesis.
std::optional<std::vector<std::string>> listItems(std::string_view style);

// The names of a "vqusers" value (split at ",", empty names dropped).
std::vector<std::string> userNames(std::string_view value);

// Adds the widget fields of a key to its row (inputName, inputValue, the
// widget flag and the style's own fields). users are the names the user
// widgets offer after "" and "all". The current value is always offered
// and selected: a list or user value the options lack is added to them; a
// "vqusers" value that names nobody selects "".
void addWidget(Web::TemplateValues& row, const std::string& key, std::string_view style, const std::string& value,
               const std::vector<std::string>& users);

}  // namespace Pages
