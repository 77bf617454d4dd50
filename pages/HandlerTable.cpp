// The handler table: every page action the "action" parameter can name,
// and nothing else. A new page adds its row here and takes its name out of
// the list of pages not built yet below.
#include <string_view>

#include "pages/ConsoleSessionFile.h"
#include "pages/DeleteSession.h"
#include "pages/KeepAlive.h"
#include "pages/ManagerLogin.h"
#include "pages/ManagerOptions.h"
#include "pages/ManagerUsers.h"
#include "pages/NodeList.h"
#include "pages/NodeOperations.h"
#include "pages/ProfileReader.h"
#include "pages/ReloadData.h"
#include "pages/ServerAccount.h"
#include "pages/ServerLogin.h"
#include "pages/ServerLogout.h"
#include "pages/ServerPage.h"
#include "pages/ServerRegistry.h"
#include "pages/SessionList.h"
#include "pages/SessionOperations.h"
#include "pages/Statistics.h"
#include "pages/UserList.h"
#include "pages/UserNodeActions.h"
#include "pages/UserOperations.h"
#include "web/PageHandler.h"

namespace Actions {
namespace {

constexpr PageHandlerEntry kPageHandlers[] = {
    {"__deleteSession", __deleteSession},
    // The console's own login and landing pages.
    {"showLoginForm", showLoginForm},
    {"userLogin", userLogin},
    {"semaphore_logout", semaphore_logout},
    {"logout", logout},
    {"aboutVIVerezid", aboutVIVerezid},
    {"showVQNetwork", showVQNetwork},
    {"showManager", showManager},
    {"Set_Restrictions_Connection", Set_Restrictions_Connection},
    // Manager users and the own account.
    {"confManagerAccount", confManagerAccount},
    {"confManagerUsers", confManagerUsers},
    {"confManagerAddUser", confManagerAddUser},
    {"confManagerDelUser", confManagerDelUser},
    {"viverezidUserAction", viverezidUserAction},
    // Manager options and address restrictions.
    {"confManagerOptions", confManagerOptions},
    // The server registry.
    {"confManagerServers", confManagerServers},
    {"listServers", listServers},
    // The server connection pages.
    {"showServer", showServer},
    {"Server_Only_Login", Server_Only_Login},
    {"vqserver_login_new", vqserver_login_new},
    {"vqserver_login", vqserver_login},
    {"vqserver_logout", vqserver_logout},
    {"launch_console", launch_console},
    // The session pages and the operations on sessions.
    {"sessionList", sessionList},
    {"sessionAction", sessionAction},
    {"sessionSuspend", sessionSuspend},
    {"sessionTerminate", sessionTerminate},
    {"broadcastMessage", broadcastMessage},
    // The users and nodes of the working server and the operations on them.
    {"userList", userList},
    {"showUserAddForm", showUserAddForm},
    {"nodeList", nodeList},
    {"showNodeAddForm", showNodeAddForm},
    {"showNodeDelForm", showNodeDelForm},
    {"userAction", userAction},
    {"userAdd", userAdd},
    {"showUserDelForm", showUserDelForm},
    {"userDel", userDel},
    {"userChangePassword", userChangePassword},
    {"userEnable", userEnable},
    {"userDisable", userDisable},
    {"userToggleEnableDisable", userToggleEnableDisable},
    {"nodeAction", nodeAction},
    {"nodeAdd", nodeAdd},
    {"nodeStart", nodeStart},
    {"nodeStop", nodeStop},
    {"nodeDel", nodeDel},
    // The profile rules of a server user or of the system.
    {"showProfiles", showProfiles},
    // The server account, the reload of the cached lists and the keep-alive.
    {"vqserver_account", vqserver_account},
    {"reloadData", reloadData},
    {"nop", nop},
    // The statistics graphs.
    {"statistics", statistics},
};

// The page actions of the console that are not built yet. Each of them shows
// a page saying that this part of the console is not available yet; every
// other name outside the table stays an error. The list shrinks as the pages
// arrive.
constexpr std::string_view kPagesNotBuiltYet[] = {
    // The profile rules editor and the configuration editors.
    "confVQProfiles", "confVQServer", "confVQNode",
};

// Stands in for every page of kPagesNotBuiltYet.
void pageNotBuiltYet(BrowserSession&, Web::PageTemplate& tmpl, Main::ParameterMap&, const std::string&) {
  tmpl.set("SHOWNOTBUILTYET", "1");
}

}  // namespace

PageHandler findPageHandler(std::string_view name) {
  for (const PageHandlerEntry& entry : kPageHandlers)
    if (name == entry.name) return entry.handler;
  for (std::string_view notBuilt : kPagesNotBuiltYet)
    if (name == notBuilt) return pageNotBuiltYet;
  return nullptr;
}

}  // namespace Actions
