/*
 * Routes the userAction and nodeAction page actions by the op parameter. The matching handler gets
 * the session, template and parameters through handOverCopy, along with a rest string. Some
 * branches pass a fixed rest, so the target acts as that action; others pass the caller's rest.
 * ChangePassword runs two handlers in order: the password change, then the user page. nodeAction
 * makes its version and load-balancing checks before it reads op.
 */
#include "pages/UserNodeActions.h"

#include "pages/ConsoleSessionFile.h"
#include "pages/HandOver.h"
#include "pages/NodeList.h"
#include "pages/NodeOperations.h"
#include "pages/PageParameters.h"
#include "pages/ProfileEditor.h"
#include "pages/UserList.h"
#include "pages/UserOperations.h"
#include "pages/WorkingServer.h"
#include "startup/VIVerezidLog.h"

namespace Actions {
namespace {

using Pages::handOverCopy;

// Debug lines of these dispatchers go to the "Actions" log at DEBUG level.
void log(const std::string& text) { VIVerezidLog::log(text, "DEBUG", "Actions"); }

// Shows the given text on the error page instead of the requested operation.
void refuse(Web::PageTemplate& tmpl, const char* text) {
  tmpl.set("ERRORMESSAGE", text);
  tmpl.set("SHOWERRORPAGE", "1");
}

}  // namespace

void userAction(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                const std::string& rest) {
  // op is compared exactly; a value matching no branch calls no handler.
  const std::string op = Pages::parameterText(parameters, "op");
  if (op == "Add") {
    handOverCopy(showUserAddForm, session, tmpl, parameters, "showUserAddForm");
  } else if (op == "Delete") {
    log("Loading form to delete user " + Pages::parameterText(parameters, "userName") + ".");
    handOverCopy(showUserDelForm, session, tmpl, parameters, rest);
  } else if (op == "DeleteUser") {
    handOverCopy(userDel, session, tmpl, parameters, rest);
  } else if (op == "Enable") {
    handOverCopy(userEnable, session, tmpl, parameters, rest);
  } else if (op == "Disable") {
    handOverCopy(userDisable, session, tmpl, parameters, rest);
  } else if (op == "ToggleEnableDisable") {
    handOverCopy(userToggleEnableDisable, session, tmpl, parameters, rest);
  } else if (op == "ShowChangePassword") {
    // Set before the hand-over so the user page it builds opens on the password tab.
    tmpl.set("Change_Password_tab", "1");
    handOverCopy(userList, session, tmpl, parameters, "userList.byUserName");
  } else if (op == "ChangePassword") {
    tmpl.set("Change_Password_tab", "1");
    // The change runs before the user page is built, so the page shows the user after the change
    // along with its messages.
    handOverCopy(userChangePassword, session, tmpl, parameters, "userChangePassword");
    handOverCopy(userList, session, tmpl, parameters, "userList.byUserName");
  } else if (op == "Sessions") {
    handOverCopy(userList, session, tmpl, parameters, "userList.byUserName");
  } else if (op == "confProfiles") {
    handOverCopy(confVQProfiles, session, tmpl, parameters, "userList.byUserName");
  } else if (op == "showConsole") {
    handOverCopy(launch_console, session, tmpl, parameters, "launch_console");
  }
  // Set on every path, including an op that matched nothing.
  tmpl.set("SHOWUSERACTION", "1");
}

void nodeAction(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                const std::string& rest) {
  // Checked before login, so a version 1 server is refused even for a session that is not logged
  // in.
  if (Pages::isVersionOne()) return refuse(tmpl, "VQ server version 1.5.0 doesn't support multi-node capabilities.");
  VQServerData* server = Pages::loggedInServer(session, tmpl, parameters, rest);
  if (!server) return;
  // An empty load balancing switch means multi-node is off; any non-empty value lets the operation
  // through.
  if (Pages::loadBalancingSwitch(*server).empty())
    return refuse(tmpl, "Multi-node capabilities are not enabled on this server.");

  const std::string op = Pages::parameterText(parameters, "op");
  const std::string node = Pages::parameterText(parameters, "nodeName");
  const std::string status = Pages::parameterText(parameters, "status");
  if (op == "Add") {
    handOverCopy(showNodeAddForm, session, tmpl, parameters, "showNodeAddForm");
  } else if (op == "Del") {
    log("Loading form to delete node " + node + ".");
    handOverCopy(showNodeDelForm, session, tmpl, parameters, rest);
  } else if (op == "DeleteNode") {
    handOverCopy(nodeDel, session, tmpl, parameters, rest);
  } else if (op == "stop" || (op == "Enable_Disable" && status == "running")) {
    log("Executing stop operation on " + node + ".");
    handOverCopy(nodeStop, session, tmpl, parameters, rest);
  } else if (op == "start" || (op == "Enable_Disable" && status == "stopped")) {
    log("Executing start operation on " + node + ".");
    handOverCopy(nodeStart, session, tmpl, parameters, rest);
  }
}

}  // namespace Actions
