#pragma once
// Small pieces shared by the server connection pages.
#include <optional>
#include <string>
#include <string_view>

#include "web/PageHandler.h"

namespace ServerPages {

// The text of a parameter; "" when it is absent, has no value or is a list.
std::string parameterText(const Main::ParameterMap& parameters, std::string_view name);

// True for a value that is present and neither "" nor "0".
bool isTrue(const std::optional<std::string>& value);

// Hands over to the page handler of that name with the same references and
// the action text as the rest of the chain. Returns false, running nothing,
// when the handler table has no such page.
bool chainPage(std::string_view name, BrowserSession& session, Web::PageTemplate& tmpl,
               Main::ParameterMap& parameters);

}  // namespace ServerPages
