#pragma once
// What the pages of the working server share: the login guard that shows
// the server page instead when the server account is not logged in, the
// server's major version, and its switches, each read under its older
// name first and then under its newer ones.
#include <initializer_list>
#include <string>

#include "serverdata/VQServerData.h"
#include "web/PageHandler.h"

namespace Pages {

// The data object of the working server when its account is logged in;
// otherwise builds the server page (Actions::showServer) with the four
// references and returns nullptr.
VQServerData* loggedInServer(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                             const std::string& rest);

// True when the working server's major version is 1 (no nodes page, no
// profile rules).
bool isVersionOne();

// The first true value of the server configuration keys, in the order
// given; "" when none is true.
std::string serverSwitch(VQServerData& server, std::initializer_list<const char*> keys);

// The switches the user and node pages read.
std::string userDatabaseSwitch(VQServerData& server);
std::string passwordDatabaseSwitch(VQServerData& server);
std::string loadBalancingSwitch(VQServerData& server);
// "" on a version 1 server, which has no profile rules (nothing is asked).
std::string profilesSwitch(VQServerData& server);

}  // namespace Pages
