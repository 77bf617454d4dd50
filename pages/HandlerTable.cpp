// The handler table: every page action the "action" parameter can name,
// and nothing else. A new page adds its row here.
#include <string_view>

#include "pages/ConfigurationEditor.h"
#include "pages/ConsoleSessionFile.h"
#include "pages/DeleteSession.h"
#include "pages/KeepAlive.h"
#include "pages/ManagerLogin.h"
#include "pages/ManagerOptions.h"
#include "pages/ManagerUsers.h"
#include "pages/NodeConfiguration.h"
#include "pages/NodeList.h"
#include "pages/NodeOperations.h"
#include "pages/ProfileEditor.h"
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
    {"confVQProfiles", confVQProfiles},
    // The configuration of the server and of its nodes.
    {"confVQServer", confVQServer},
    {"confVQNode", confVQNode},
    // The server account, the reload of the cached lists and the keep-alive.
    {"vqserver_account", vqserver_account},
    {"reloadData", reloadData},
    {"nop", nop},
    // The statistics graphs.
    {"statistics", statistics},
};

}  // namespace

PageHandler findPageHandler(std::string_view name) {
  for (const PageHandlerEntry& entry : kPageHandlers)
    if (name == entry.name) return entry.handler;
  return nullptr;
}

}  // namespace Actions
