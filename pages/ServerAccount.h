#pragma once
// The server account page: the account logged in to the working server
// changes its own password on the server.
#include <string>

#include "web/PageHandler.h"

namespace Actions {

// The page action "vqserver_account" (SHOWSERVERACCOUNT). With op "Save"
// it checks the form (vqserver_usr_pass1 twice, as vqserver_usr_pass2;
// currentPassword, needed unless the account is an administrator, whose
// road ignores it; setToSystemToo) and, when it passes, asks the server to
// change the password; OPERATIONMESSAGE tells the outcome. changePwdToSystemToo says
// whether the server keeps system passwords too. Not logged in to the
// working server: its server page instead.
void vqserver_account(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                      const std::string& rest);

}  // namespace Actions
