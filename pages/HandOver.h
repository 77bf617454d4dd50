#pragma once
// Handing a request over to a page of another family by its action name,
// through the handler table.
#include <string>
#include <string_view>

#include "web/PageHandler.h"

namespace Pages {

// Runs the page handler called name with the four references. Throws
// Exception::Error, as the dispatcher does, for a name the table does not
// know.
void handOver(std::string_view name, BrowserSession& session, Web::PageTemplate& tmpl,
              Main::ParameterMap& parameters, const std::string& rest);

}  // namespace Pages

namespace Pages {

// Runs handler with the browser session, the page template and chain, and
// a copy of parameters of its own: what the handler changes in its
// parameters stays with it.
void handOverCopy(Actions::PageHandler handler, BrowserSession& session, Web::PageTemplate& tmpl,
                  const Main::ParameterMap& parameters, const std::string& chain);

}  // namespace Pages
