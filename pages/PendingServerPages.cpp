#include "pages/PendingServerPages.h"

#include "startup/ConfigStore.h"
#include "startup/VIVerezidLog.h"

namespace Pages {
namespace {

// Shows the single-server panel of the working server, and nothing more.
void showServerStandIn(BrowserSession&, Web::PageTemplate& tmpl, Main::ParameterMap&, const std::string&) {
  VIVerezidLog::log("The server page is not available yet; showing its panel only", "WARNING");
  tmpl.set("WORKING_VQSERVER_HOST", CONFIG.get("vqserver.host"));
  tmpl.set("WORKING_VQSERVER_NAME", CONFIG.get("vqserver.name"));
  tmpl.set("SHOWSINGLESERVER", "1");
}

}  // namespace

Actions::PageHandler pendingServerPage(std::string_view name) {
  // No server can be connected before the server pages exist, so the
  // logout has nothing to end: it shows the server panel as well.
  if (name == "showServer" || name == "vqserver_logout") return showServerStandIn;
  return nullptr;
}

}  // namespace Pages
