/*
 * Thin readers over Main::ParameterMap. parameter and parameterText go through
 * Main::textParameter, while parameterValues reads the variant directly.
 */
#include "pages/PageParameters.h"

#include "web/OperationMessages.h"

namespace Pages {

std::optional<std::string> parameter(const Main::ParameterMap& parameters, std::string_view name) {
  return Main::textParameter(parameters, name);
}

std::string parameterText(const Main::ParameterMap& parameters, std::string_view name) {
  return parameter(parameters, name).value_or("");
}

std::optional<std::vector<std::string>> parameterValues(const Main::ParameterMap& parameters, std::string_view name) {
  auto found = parameters.find(name);
  if (found == parameters.end()) return std::nullopt;
  std::vector<std::string> values;
  if (const auto* list = std::get_if<std::vector<Main::ParameterText>>(&found->second)) {
    // A list entry without a value becomes "", so the number of values matches the number of
    // parts.
    for (const Main::ParameterText& value : *list) values.push_back(value.value_or(""));
  } else {
    values.push_back(std::get<Main::ParameterText>(found->second).value_or(""));
  }
  return values;
}

Web::ParameterLookup lookupIn(const Main::ParameterMap& parameters) {
  // The lambda holds a reference to the map, so the lookup must not outlive it.
  return [&parameters](std::string_view name) { return parameter(parameters, name); };
}

void setMessage(Web::PageTemplate& tmpl, std::string_view variable, std::string_view value) {
  tmpl.set(variable, Actions::parseForOperationMessage(value));
}

}  // namespace Pages
