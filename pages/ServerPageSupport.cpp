/*
 * Reads request parameters as text, tests flag values, and runs another page handler by name.
 */
#include "pages/ServerPageSupport.h"

#include "startup/VIVerezidLog.h"

namespace ServerPages {

std::string parameterText(const Main::ParameterMap& parameters, std::string_view name) {
  auto found = parameters.find(name);
  if (found == parameters.end()) return "";
  const Main::ParameterText* text = std::get_if<Main::ParameterText>(&found->second);
  // A text parameter that holds no value gives "", as does any other kind of parameter.
  return text && *text ? **text : "";
}

bool isTrue(const std::optional<std::string>& value) { return value && !value->empty() && *value != "0"; }

bool chainPage(std::string_view name, BrowserSession& session, Web::PageTemplate& tmpl,
               Main::ParameterMap& parameters) {
  Actions::PageHandler handler = Actions::findPageHandler(name);
  if (!handler) {
    VIVerezidLog::log("The page '" + std::string(name) + "' is not available", "WARNING", "ServerPages");
    return false;
  }
  // The handler gets the page name as its rest text.
  handler(session, tmpl, parameters, std::string(name));
  return true;
}

}  // namespace ServerPages
