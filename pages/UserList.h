#pragma once
// The user pages of the working server: the user list (paged and
// sortable), the page of one server user (account, profile rules in
// summary, the user's sessions with a history toggle, the password tab)
// and the add-user form.
#include <string>

#include "web/PageHandler.h"

namespace Actions {

// The page action "userList" (the list) and "userList.byUserName" (the
// page of the parameter userName). Reloads the users (only the named one
// when userName is given, kept beside the cached user list, which the user
// page does not change), merges the running sessions into the cached
// history and lets the history expire when the page ends. A list the
// server refuses is told ("last.operation.failed", the server's lines in
// SERVEROPERATIONMESSAGE). Not logged in to the working server: its server
// page instead.
void userList(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
              const std::string& rest);

// The list rows of one page (loop USERS), CAN_ENABLE_DISABLE,
// USER_RESTRICTION and SHOWLISTUSER. desc non-empty sorts the other way.
void __populateUserList(BrowserSession& session, Web::PageTemplate& tmpl, long long page, long long perPage,
                        int order = 1, const std::string& desc = "");

// The page action "showUserAddForm": the add-user form for an
// administrator (SHOWUSERADDFORM, USER_DB, PASSWORD_DB); anyone else gets
// "add.users.privileges" and the user list.
void showUserAddForm(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                     const std::string& rest);

}  // namespace Actions
