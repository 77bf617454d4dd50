#pragma once
// The console's own login: the login form, the manager and guest login,
// the logout button and the manager logout, the landing pages (manager
// page, network page, about page) and the connection policy option.
//
// The manager login lives in the manager cache record, entry "viverezid";
// the request prologue copies it into the browser session, where these
// handlers read it: userIsLogged ("1", "guest", "0" or nothing),
// viverezid_userName, userIsVIVerezidAdmin, userProfile ("Administrator",
// "Manager" or "guest") and user_is_guest.
#include <string>

#include "web/PageHandler.h"

namespace Actions {

// The manager user name of every guest login.
inline constexpr const char* kGuestUserName = "user_is_a_guest_user";

// The login form (SHOWLOGINFORM); a guest goes to its server registry, a
// logged-in user gets the manager page (SHOWLOGGEDIN).
void showLoginForm(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                   const std::string& rest);

// The login of parameters viverezid_login and viverezid_pass, or a guest
// login when viverezid_login_as_guest is true.
void userLogin(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
               const std::string& rest);

// The logout button: refuses, or goes to the first connected server's
// page, the server logout or the manager logout, by where the user works.
void semaphore_logout(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                      const std::string& rest);

// The manager logout; while a server is connected, that server's page
// instead.
void logout(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
            const std::string& rest);

// The about page (ABOUTVIVEREZID).
void aboutVIVerezid(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                    const std::string& rest);

// The network page: the guest's registry, the manager page or the login form.
void showVQNetwork(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                   const std::string& rest);

// The manager page (SHOWLOGGEDIN); a guest gets its server registry.
void showManager(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                 const std::string& rest);

// Stores the connection policy of parameter allowManagerConfig
// ("Allow_All_VQservers" or "Allow_Only_Listed_VQservers"; administrators
// only) and shows the options page.
void Set_Restrictions_Connection(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                                 const std::string& rest);

}  // namespace Actions
