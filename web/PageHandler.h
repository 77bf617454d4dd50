#pragma once
// Page handlers and the action chain. The HTTP parameter "action" is a chain
// of names joined by "."; its first name selects the page handler of that
// name in the handler table, which gets the rest of the chain.
//
// A handler takes four references: the browser session, the page template,
// the request's parameter map (the dispatcher's copy) and the rest of the
// chain. It reports only through the page template; it may hand over to
// another handler with the same four references.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "web/BrowserSession.h"
#include "web/HttpParameters.h"
#include "web/PageTemplate.h"

namespace Actions {

using PageHandler = void (*)(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                             const std::string& rest);

// One row of the handler table.
struct PageHandlerEntry {
  const char* name;
  PageHandler handler;
};

// The handler of that name, or nullptr when the table has none. The table
// lists the page actions and nothing else (pages/HandlerTable.cpp).
PageHandler findPageHandler(std::string_view name);

// The first name of chain and the rest. The first name is the text before
// the first "." (nothing when the chain is empty or only dots); the rest is
// what follows the "." after the first name, or the whole chain when it has
// no ".".
std::pair<std::optional<std::string>, std::string> shiftNextMethod(std::string_view chain);

}  // namespace Actions
