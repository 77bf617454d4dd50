#include "pages/DeleteSession.h"

#include "web/RequestContext.h"

namespace Actions {

void __deleteSession(BrowserSession& session, Web::PageTemplate&, Main::ParameterMap&, const std::string&) {
  getVQServerData(session).deleteSession();
}

}  // namespace Actions
