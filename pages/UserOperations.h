#pragma once
// The operations on the working server's users: add, the delete form and
// delete, password change, enable, disable and toggle. Each checks the
// server login and its fields, runs the user operation, reports a message
// key with the server's reply lines and (but for the password change) ends
// on the refreshed user list.
#include <string>

#include "web/PageHandler.h"

namespace Actions {

// Adds the user userName with password pass1 (pass2 the same again);
// addToSystem "yes" also makes the system account, createHome "yes" its
// home. A field refused goes back to the add-user form.
void userAdd(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
             const std::string& rest);
// The confirmation form to delete userName, for an administrator and
// another user than the server login itself.
void showUserDelForm(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                     const std::string& rest);
// Deletes userName as deleteUserOption says ("fromVQ", "fromSystem",
// "fromSystemButRetainPassword"; deleteHome "yes" with the system account).
void userDel(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
             const std::string& rest);
// Changes the password of userName to newpassword (newpassword2 the same
// again; currentPassword for a server login that is no administrator;
// setToSystemToo true for the system password too). Fills the password
// panel of the user page (OPERATIONMESSAGEPANEL,
// SERVEROPERATIONMESSAGEPANEL, whose first refusal is
// "modify.users.username" when no user is named; nothing is sent then).
void userChangePassword(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                        const std::string& rest);
void userEnable(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                const std::string& rest);
void userDisable(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                 const std::string& rest);
// Enables a disabled user or disables an enabled one (while the server's
// user database is on).
void userToggleEnableDisable(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                             const std::string& rest);

}  // namespace Actions
