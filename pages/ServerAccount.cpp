#include "pages/ServerAccount.h"

#include "commands/ServerOperation.h"
#include "pages/OperationResult.h"
#include "pages/PageParameters.h"
#include "pages/WorkingServer.h"
#include "startup/ConfigStore.h"
#include "startup/VIVerezidLog.h"

namespace Actions {
namespace {

using Pages::OperationResult;
using Pages::parameterText;

void log(const std::string& text) { VIVerezidLog::log(text, "PASSWORD", "ServerAccount"); }

// A password the form may send at the server's prompt: the length of the
// pattern, and nothing that cannot stand in a line to the server.
bool acceptable(const std::string& password) {
  return Main::matchesPattern("user.password", password) && ServerOperation::isSendableAtPrompt(password);
}

// The message key of a password change the form allowed.
std::string changeOutcome(VQServerData& server, const std::string& login, const std::string& newPassword,
                          const std::string& setToSystemToo, const std::string& currentPassword) {
  const ServerOperation::Outcome outcome =
      server.changeAccountPassword(login, newPassword, setToSystemToo, currentPassword);
  switch (Pages::resultOf(outcome)) {
    case OperationResult::Done:
      return Pages::isTrue(setToSystemToo) ? "modify.account.vqserver.password.system.ok"
                                           : "modify.account.vqserver.password.ok";
    case OperationResult::NoReply: return "operation.no.reply";
    case OperationResult::LineTooLong: return "operation.line.too.long";
    case OperationResult::Failed: break;
  }
  return "modify.account.vqserver.password.none";
}

}  // namespace

void vqserver_account(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                      const std::string& rest) {
  VQServerData* server = Pages::loggedInServer(session, tmpl, parameters, rest);
  if (!server) return;
  const std::string login = server->isLoggedIn();
  const int administrator = server->isAdmin();
  tmpl.set("USERISADMIN", administrator);

  if (parameterText(parameters, "op") == "Save") {
    const std::string newPassword = parameterText(parameters, "vqserver_usr_pass1");
    const std::string setToSystemToo = parameterText(parameters, "setToSystemToo");
    const std::string currentPassword = parameterText(parameters, "currentPassword");
    // Each failing test replaces the one before: the last one tells.
    std::string key;
    if (newPassword != parameterText(parameters, "vqserver_usr_pass2")) key = "modify.account.vqserver.password.mismatch";
    if (!acceptable(newPassword)) key = "modify.account.vqserver.password";
    if (!administrator && !acceptable(currentPassword)) key = "modify.account.vqserver.password.current";
    if (key.empty()) {
      log("vqserver_account(): changing the password of '" + login + "'");
      // An administrator's road never sends the current password: the
      // field is not looked at there.
      const bool sendsCurrent = !administrator && Pages::isTrue(currentPassword);
      key = changeOutcome(*server, login, newPassword, setToSystemToo, sendsCurrent ? currentPassword : "");
    }
    log("vqserver_account(): " + key);
    Pages::setMessage(tmpl, "OPERATIONMESSAGE", key);
  }

  tmpl.set("changePwdToSystemToo", Pages::passwordDatabaseSwitch(*server));
  tmpl.set("vqserver.loggedIn", login);
  tmpl.set("vqserver.login", login);
  tmpl.set("vqserver.profile", "(unimplemented)");
  tmpl.set("vqserver.name", CONFIG.get("vqserver.name"));
  tmpl.set("SHOWSERVERACCOUNT", "1");
}

}  // namespace Actions
