#include "pages/HandOver.h"

#include "startup/Exception/Exceptions.h"

namespace Pages {

void handOver(std::string_view name, BrowserSession& session, Web::PageTemplate& tmpl,
              Main::ParameterMap& parameters, const std::string& rest) {
  Actions::PageHandler handler = Actions::findPageHandler(name);
  if (!handler) throw Exception::Error("main::runAction: ERROR: method 'Actions::" + std::string(name) + "' not defined");
  handler(session, tmpl, parameters, rest);
}

}  // namespace Pages

namespace Pages {

void handOverCopy(Actions::PageHandler handler, BrowserSession& session, Web::PageTemplate& tmpl,
                  const Main::ParameterMap& parameters, const std::string& chain) {
  Main::ParameterMap copy = parameters;
  handler(session, tmpl, copy, chain);
}

}  // namespace Pages
