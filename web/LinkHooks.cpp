/*
 * Fills one RequestHooks::Hooks with lambdas that read or mark the running request's values when
 * the link calls them, then hands the whole set to RequestHooks::set.
 */
#include "web/LinkHooks.h"

#include "link/RequestHooks.h"
#include "web/ConnectedServers.h"
#include "web/InitSibling.h"
#include "web/RequestContext.h"

namespace Main {

void registerLinkHooks() {
  RequestHooks::Hooks hooks;
  hooks.cookieOfWorkingHost = [] { return Actions::generate_process_cookie(); };
  // A request with no running action reports an empty text.
  hooks.executingOperation = [] { return RequestValues::current().executingOperation.value_or(""); };
  hooks.loginProcessCookie = [] { return Web::RequestContext::current().processCookie; };
  hooks.markConnectionLost = [] { RequestValues::current().connectionLost = true; };
  hooks.releaseInForkedPool = [] { initSibling(); };
  RequestHooks::set(std::move(hooks));
}

}  // namespace Main
