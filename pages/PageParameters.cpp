#include "pages/PageParameters.h"

#include "web/OperationMessages.h"

namespace Pages {

std::optional<std::string> parameter(const Main::ParameterMap& parameters, std::string_view name) {
  return Main::textParameter(parameters, name);
}

std::string parameterText(const Main::ParameterMap& parameters, std::string_view name) {
  return parameter(parameters, name).value_or("");
}

Web::ParameterLookup lookupIn(const Main::ParameterMap& parameters) {
  return [&parameters](std::string_view name) { return parameter(parameters, name); };
}

void setMessage(Web::PageTemplate& tmpl, std::string_view variable, std::string_view value) {
  tmpl.set(variable, Actions::parseForOperationMessage(value));
}

}  // namespace Pages
