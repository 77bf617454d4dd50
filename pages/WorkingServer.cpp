/*
 * Guards the working server's pages behind the server login and reads its on/off switches from the
 * configuration. Each switch is tried under two key spellings in a fixed order, and profile rules
 * are left unread on a version 1 server.
 */
#include "pages/WorkingServer.h"

#include "pages/PageParameters.h"
#include "pages/ServerPage.h"
#include "startup/RequestValues.h"
#include "web/RequestContext.h"

namespace Pages {

VQServerData* loggedInServer(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                             const std::string& rest) {
  VQServerData& server = Actions::getVQServerData(session);
  // Callers must stop on nullptr: by then the server page has been built with the same four
  // references.
  if (isTrue(server.isLoggedIn())) return &server;
  Actions::showServer(session, tmpl, parameters, rest);
  return nullptr;
}

bool isVersionOne() { return RequestValues::current().serverIsVersionOne(); }

std::string serverSwitch(VQServerData& server, std::initializer_list<const char*> keys) {
  for (const char* key : keys)
    if (std::optional<std::string> value = server.get_confValue(key); isTrue(value)) return *value;
  return "";
}

std::string userDatabaseSwitch(VQServerData& server) { return serverSwitch(server, {"ENABLE_USER_DB", "EnableUserDB"}); }

std::string passwordDatabaseSwitch(VQServerData& server) {
  return serverSwitch(server, {"ENABLE_PASSWORD_DB", "EnablePasswordDB"});
}

std::string loadBalancingSwitch(VQServerData& server) {
  return serverSwitch(server, {"ENABLE_LOAD_BALANCING", "EnableLoadBalancing"});
}

std::string profilesSwitch(VQServerData& server) {
  // Returns before any key is read.
  if (isVersionOne()) return "";
  return serverSwitch(server, {"ENABLE_USER_PROFILE", "EnableUserProfile"});
}

}  // namespace Pages
