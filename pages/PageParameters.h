#pragma once
// What every page handler needs from its parameter map and its page: the
// text of one parameter, the lookup the list helpers read the map through,
// the console's truth rule, and message values set as the page templates
// expect them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "startup/TextFields.h"
#include "web/HttpParameters.h"
#include "web/PageTemplate.h"
#include "web/ParameterLookup.h"

namespace Pages {

// The text of a parameter: nothing when it is missing, has no value or is a
// list.
std::optional<std::string> parameter(const Main::ParameterMap& parameters, std::string_view name);

// The same, with "" for nothing.
std::string parameterText(const Main::ParameterMap& parameters, std::string_view name);

// Every value of a parameter: those of a list (a form-body name beginning
// with "list"), or the one value of a text; a part without "=" counts as
// "". Nothing when the parameter is missing.
std::optional<std::vector<std::string>> parameterValues(const Main::ParameterMap& parameters, std::string_view name);

// The map as the pagination and sort-link helpers read it.
Web::ParameterLookup lookupIn(const Main::ParameterMap& parameters);

// True for a value that is present and neither "" nor "0".
using TextFields::isTrue;

// Sets the message variable to value, escaped for the script strings of
// the page templates (Actions::parseForOperationMessage).
void setMessage(Web::PageTemplate& tmpl, std::string_view variable, std::string_view value);

}  // namespace Pages
