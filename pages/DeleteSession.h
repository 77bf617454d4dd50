#pragma once
// The page action "__deleteSession": forgets what the console keeps about
// the working server for this browser session.
#include <string>

#include "web/PageHandler.h"

namespace Actions {

// Deletes the working server's cache record; sets no template variable.
void __deleteSession(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                     const std::string& rest);

}  // namespace Actions
