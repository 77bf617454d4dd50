#pragma once
// The console's own accounts: the own account page (password change), the
// manager users page (password changes, delete, add, the list), the add
// form, the delete confirmation and the operation router.
#include <string>

#include "web/PageHandler.h"

namespace Actions {

// The own account page (SHOWMYACCOUNT); op "change", "Modify" or "Save"
// sets the logged-in user's password from vqman_usr_pass1 and
// vqman_usr_pass2. A guest has no account: it gets its server registry.
void confManagerAccount(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                        const std::string& rest);

// The manager users page: for the user vqman_usr_name, op "change" or
// "Modify" sets the password, "Delete" or "Remove" deletes; op "Add" adds
// vqman_new_usr_name; then the list (VIVEREZIDUSERSLIST).
void confManagerUsers(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                      const std::string& rest);

// The add form (SHOWMANAGERADDUSERFORM).
void confManagerAddUser(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                        const std::string& rest);

// The delete confirmation for vqman_usr_name (SHOWMANAGERDELETEUSERFORM);
// for oneself the users page with "delete.administrators.yourself".
void confManagerDelUser(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                        const std::string& rest);

// Routes op ("Add", "Del", "Delete", "ViewModify", "Modify", "Details") to
// the handlers above.
void viverezidUserAction(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                         const std::string& rest);

}  // namespace Actions
