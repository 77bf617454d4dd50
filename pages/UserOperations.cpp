/*
 * Carries out user operations on the working server: add, delete, enable, disable, toggle and
 * password change. Each checks the administrator level and the input, then calls a VQServerData
 * operation returning an Outcome, which Pages::resultOf maps to an OperationResult. When the
 * server gives no reply, success is judged by rereading the user's record from the cache. Every
 * operation but the password change ends in refreshUserListPage, which redraws the list with sort
 * and page links, the server's reply lines and one message key. userEnable and userDisable share
 * changeAccess through an AccessChange table of keys, operation and target access word.
 */
#include "pages/UserOperations.h"

#include "commands/ServerOperation.h"
#include "managerdb/RecordFields.h"
#include "pages/HandOver.h"
#include "pages/OperationResult.h"
#include "pages/PageParameters.h"
#include "pages/UserList.h"
#include "pages/WorkingServer.h"
#include "startup/ConfigStore.h"
#include "startup/VIVerezidLog.h"
#include "web/OperationMessages.h"
#include "web/OrderLinks.h"
#include "web/Pagination.h"
#include "web/RequestContext.h"

namespace Actions {
namespace {

using Pages::OperationResult;
using Pages::parameterText;
using ServerOperation::Outcome;

// The longest password a new user may have.
constexpr std::size_t kLongestPassword = 128;

// Writes to the "Actions" log; callers pass a level such as "TRYING" or "PASSWORD" in place of
// DEBUG.
void log(const std::string& text, const char* level = "DEBUG") { VIVerezidLog::log(text, level, "Actions"); }

// A user name the pages send: the "user.name" pattern, and nothing that
// cannot stand between the double quotes of a command line.
bool validUserName(const std::string& name) {
  // Both must hold: the configured pattern, and text that ServerOperation accepts for sending.
  return Main::matchesPattern("user.name", name) && ServerOperation::isSendable(name);
}

// A substring test on one field of the record; example: access "disabled" holds "disabled".
bool holds(const CacheValue& record, std::string_view field, std::string_view word) {
  return RecordFields::text(&record, field).find(word) != std::string::npos;
}

// Ends a user operation on the user list of the cache: sort and page
// links, the rows, the server's reply lines and the message key.
void refreshUserListPage(BrowserSession& session, Web::PageTemplate& tmpl, const Main::ParameterMap& parameters,
                         const std::string& reply, const std::string& key) {
  VQServerData& server = getVQServerData(session);
  const Web::ParameterLookup lookup = Pages::lookupIn(parameters);
  // Four columns and the plain userList action, the same links the plain list page builds.
  const SortOrder order = createOrderLinks(tmpl, lookup, "page=body&action=userList", 4);
  const auto [page, perPage] =
      createPaginationLinks(tmpl, lookup, server.getUsersCount(), "userList", order.addedParameter);
  __populateUserList(session, tmpl, page, perPage, order.column, order.direction);
  tmpl.set("SERVEROPERATIONMESSAGE", get_server_operation_message(reply));
  Pages::setMessage(tmpl, "OPERATIONMESSAGE", key);
}

// The key of an operation that did not report success.
std::string failureKey(OperationResult result) {
  // NoReply and Failed both map to "last.operation.failed"; only LineTooLong has its own key.
  return result == OperationResult::LineTooLong ? "operation.line.too.long" : "last.operation.failed";
}

// userEnable and userDisable.
struct AccessChange {
  // Name of the calling handler, used only in the log line.
  const char* handler;
  // Message key when the account is not an administrator.
  const char* refusalKey;
  // Key kept when the user name fails validation.
  const char* nameKey;
  // The VQServerData member called with the user name.
  Outcome (VQServerData::*operation)(const std::string&);
  const char* doneKey;
  const char* word;  // the access word the user has afterwards
  const char* alreadyKey;
};

void changeAccess(const AccessChange& change, BrowserSession& session, Web::PageTemplate& tmpl,
                  Main::ParameterMap& parameters, const std::string& rest) {
  const std::string userName = parameterText(parameters, "userName");
  log(std::string(change.handler) + "(): username='" + userName + "'.");
  VQServerData* server = Pages::loggedInServer(session, tmpl, parameters, rest);
  if (!server) return;
  tmpl.set("SHOWSINGLEUSER", "1");
  const int administrator = server->isAdmin();
  tmpl.set("USERISADMIN", administrator);
  // A non-administrator gets only the message; the list is not redrawn.
  if (!administrator) {
    Pages::setMessage(tmpl, "OPERATIONMESSAGE", change.refusalKey);
    return;
  }
  // The key starts as the name key and the reply as empty, which is what an invalid name ends
  // with.
  std::string key = change.nameKey, reply;
  if (validUserName(userName)) {
    const Outcome outcome = (server->*change.operation)(userName);
    reply = Pages::replyText(outcome);
    // The operation reloaded the user list: the record tells what the
    // server did when its reply does not.
    const bool nowSo = holds(server->getUserHash(userName), "access", change.word);
    switch (Pages::resultOf(outcome)) {
      case OperationResult::Done: key = change.doneKey + userName; break;
      // No reply but the user now has the target access: reported as done.
      case OperationResult::NoReply: key = nowSo ? change.doneKey + userName : "last.operation.failed"; break;
      // A failure while the user already has the target access is reported as the
      // already-in-that-state key.
      case OperationResult::Failed: key = nowSo ? change.alreadyKey + userName : "last.operation.failed"; break;
      case OperationResult::LineTooLong: key = "operation.line.too.long"; break;
    }
  }
  refreshUserListPage(session, tmpl, parameters, reply, key);
  tmpl.set("doneActionsForEnableDisable", "1");
}

// What a deletion did, told by the reloaded user list when the server's
// reply tells nothing.
bool deletionShows(VQServerData& server, const std::string& userName, const std::string& removal) {
  const CacheValue& record = server.getUserHash(userName);
  const bool gone = !record.asMap() || record.asMap()->empty();
  // Tested before "fromSystem", which it contains as a substring; example:
  // "fromSystemButRetainPassword" must leave a record with system "1".
  if (removal.find("fromSystemButRetainPassword") != std::string::npos)
    return !gone && RecordFields::text(&record, "system") == "1";
  if (removal.find("fromSystem") != std::string::npos) return gone;
  // Any other removal counts as done when the record is gone or no longer has vqusr "yes".
  return gone || RecordFields::text(&record, "vqusr") != "yes";
}

// A refused delete form: the message and the whole user list (the named
// user is forgotten, so the list is not cut to that one user).
void backToUserList(const char* key, BrowserSession& session, Web::PageTemplate& tmpl,
                    const Main::ParameterMap& parameters, const std::string& rest) {
  Pages::setMessage(tmpl, "OPERATIONMESSAGE", key);
  tmpl.set("SHOWUSERLIST", "1");
  // A copy, so the caller's parameters keep userName; the blank name makes userList load the whole
  // list.
  Main::ParameterMap withoutUser = parameters;
  withoutUser["userName"] = Main::ParameterText("");
  Pages::handOverCopy(userList, session, tmpl, withoutUser, rest);
}

}  // namespace

void userAdd(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
             const std::string& rest) {
  VQServerData* server = Pages::loggedInServer(session, tmpl, parameters, rest);
  if (!server) return;
  const std::string userName = parameterText(parameters, "userName");
  const std::string password = parameterText(parameters, "pass1");
  // Every test runs; the last that fails names the field to mend.
  std::string key;
  // Example: a mismatch together with a bad user name ends with "add.users.username".
  if (password != parameterText(parameters, "pass2")) key = "add.users.password.mismatch";
  // The password must be 1 to 128 characters and sendable at a prompt.
  if (password.empty() || password.size() > kLongestPassword || !ServerOperation::isSendableAtPrompt(password))
    key = "add.users.password";
  if (!validUserName(userName)) key = "add.users.username";
  // Only the exact text "yes" turns either option on.
  const bool addToSystem = parameterText(parameters, "addToSystem") == "yes";
  const bool createHome = parameterText(parameters, "createHome") == "yes";
  tmpl.set("USERISADMIN", server->isAdmin());
  if (!key.empty()) {
    Pages::setMessage(tmpl, "OPERATIONMESSAGE", key);
    // The form is shown again with the same parameters and the message of the last failed test.
    Pages::handOverCopy(showUserAddForm, session, tmpl, parameters, "showUserAddForm");
    return;
  }
  log(std::string(addToSystem ? "1" : "") + ", " + (createHome ? "1" : ""), "TRYING");
  const Outcome outcome = server->addUser(userName, password, addToSystem, createHome);
  OperationResult result = Pages::resultOf(outcome);
  // With no reply, a non-empty record for the new name counts as added; anything else as failed.
  if (result == OperationResult::NoReply) {
    const CacheValue& record = server->getUserHash(userName);
    result = record.asMap() && !record.asMap()->empty() ? OperationResult::Done : OperationResult::Failed;
  }
  const bool added = result == OperationResult::Done;
  tmpl.set("ISUSERADDEDSUCCESSFULLY", added ? "1" : "0");
  refreshUserListPage(session, tmpl, parameters, Pages::replyText(outcome),
                      added ? "add.users.ok-- separator --" + userName : failureKey(result));
}

void showUserDelForm(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                     const std::string& rest) {
  VQServerData* server = Pages::loggedInServer(session, tmpl, parameters, rest);
  if (!server) return;
  // The logged-in account name, compared below to refuse deleting oneself.
  const std::string login = server->isLoggedIn();
  const std::string userName = parameterText(parameters, "userName");
  // Checked in order: privileges, then the account itself, then the name; the first that fails
  // ends the form.
  if (!server->isAdmin()) return backToUserList("delete.users.privileges", session, tmpl, parameters, rest);
  if (userName == login) return backToUserList("delete.users.yourself", session, tmpl, parameters, rest);
  if (!validUserName(userName)) return backToUserList("delete.users.username", session, tmpl, parameters, rest);

  const CacheValue& record = server->getUserHash(userName);
  // The record fields choose which removal options the delete form shows.
  if (holds(record, "system", "1")) tmpl.set("USER_IS_SYSTEM", "1");
  if (Pages::isTrue(Pages::passwordDatabaseSwitch(*server))) tmpl.set("USER_PASSWORD_ENABLED", "1");
  if (RecordFields::text(&record, "vqusr") == "yes") tmpl.set("USER_IN_VQ_DB", "1");
  tmpl.set("userName", userName);
  tmpl.set("SHOWUSERDELETEFORM", "1");
}

void userDel(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
             const std::string& rest) {
  VQServerData* server = Pages::loggedInServer(session, tmpl, parameters, rest);
  if (!server) return;
  const int administrator = server->isAdmin();
  tmpl.set("USERISADMIN", administrator);
  if (!administrator) {
    Pages::setMessage(tmpl, "OPERATIONMESSAGE", "delete.users.privileges");
    tmpl.set("SHOWUSERLIST", "1");
    // A non-administrator gets the message and SHOWUSERLIST, but no list rows are built here.
    return;
  }
  const std::string userName = parameterText(parameters, "userName");
  log("userDel(): username='" + userName + "'.");
  std::string key = "delete.users.username", reply;
  // Deleting the logged-in account is refused before anything is sent.
  if (validUserName(userName) && userName == server->isLoggedIn()) {
    key = "delete.users.yourself";
  } else if (validUserName(userName)) {
    const std::string removal = parameterText(parameters, "deleteUserOption");
    const Outcome outcome = server->delUser(userName, removal, parameterText(parameters, "deleteHome"));
    reply = Pages::replyText(outcome);
    // The raw reply is also kept in SRV_MSG for the page.
    tmpl.set("SRV_MSG", reply);
    OperationResult result = Pages::resultOf(outcome);
    // With no reply, deletionShows decides from the reread record whether the deletion happened.
    if (result == OperationResult::NoReply)
      result = deletionShows(*server, userName, removal) ? OperationResult::Done : OperationResult::Failed;
    key = result == OperationResult::Done ? "delete.users.ok-- separator --" + userName : failureKey(result);
  }
  refreshUserListPage(session, tmpl, parameters, reply, key);
}

void userChangePassword(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                        const std::string& rest) {
  // Set before the login check, so the single-user view flag is present even when the server page
  // takes over.
  tmpl.set("SHOWSINGLEUSER", "1");
  VQServerData* server = Pages::loggedInServer(session, tmpl, parameters, rest);
  if (!server) return;
  log("userChangePassword(2)", "PASSWORD");
  const int administrator = server->isAdmin();
  const std::string userName = parameterText(parameters, "userName");
  const std::string newPassword = parameterText(parameters, "newpassword");
  const std::string currentPassword = parameterText(parameters, "currentPassword");
  const std::string setToSystemToo = parameterText(parameters, "setToSystemToo");

  std::vector<std::string> errors;
  // Every test runs and adds its key, but only the first key collected is shown.
  if (userName.empty()) errors.push_back("modify.users.username");
  if (newPassword != parameterText(parameters, "newpassword2")) errors.push_back("modify.users.password.mismatch");
  if (!Main::matchesPattern("user.password", newPassword) || !ServerOperation::isSendableAtPrompt(newPassword))
    errors.push_back("modify.users.password.characters");
  // The current password is checked only for a non-administrator.
  if (!administrator && (!Main::matchesPattern("user.password", currentPassword) ||
                         !ServerOperation::isSendableAtPrompt(currentPassword)))
    errors.push_back("modify.users.password.current");
  log("userChangePassword(5): " + std::to_string(errors.size()) + " fields refused", "PASSWORD");

  const std::string failed = "modify.users.none-- separator --" + userName;
  if (!errors.empty()) {
    Pages::setMessage(tmpl, "OPERATIONMESSAGEPANEL", failed);
    Pages::setMessage(tmpl, "SERVEROPERATIONMESSAGEPANEL", errors.front());
    log("userChangePassword(14): nothing sent", "PASSWORD");
    return;
  }
  log("userChangePassword(7): changing the password of '" + userName + "'", "PASSWORD");
  const Outcome outcome = server->changeUserPassword(userName, newPassword, currentPassword, setToSystemToo);
  // A plain failure keeps the "modify.users.none" key with the user name.
  std::string key = failed;
  switch (Pages::resultOf(outcome)) {
    case OperationResult::Done:
      key = (Pages::isTrue(setToSystemToo) ? "modify.users.system.ok-- separator --" : "modify.users.ok-- separator --") +
            userName;
      break;
    // A missing reply is reported as such; the cache is not checked for a password change.
    case OperationResult::NoReply: key = "operation.no.reply"; break;
    case OperationResult::LineTooLong: key = "operation.line.too.long"; break;
    case OperationResult::Failed: break;
  }
  log("userChangePassword(12): " + key, "PASSWORD");
  Pages::setMessage(tmpl, "OPERATIONMESSAGEPANEL", key);
  // The panel also shows the server's reply text, which may be empty.
  Pages::setMessage(tmpl, "SERVEROPERATIONMESSAGEPANEL", Pages::replyText(outcome));
  log("userChangePassword(14)", "PASSWORD");
}

void userEnable(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                const std::string& rest) {
  // The values follow the field order of AccessChange: handler, refusal, name key, operation,
  // done, word, already.
  changeAccess({"userEnable", "enable.users.not.administartor", "enable.users.username", &VQServerData::enableUser,
                "enable.users.ok-- separator --", "enabled", "enable.users.none.already-- separator --"},
               session, tmpl, parameters, rest);
}

void userDisable(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                 const std::string& rest) {
  changeAccess({"userDisable", "disable.users.not.administartor", "disable.users.username",
                &VQServerData::disableUser, "disable.users.ok-- separator --", "disabled",
                "disable.users.none.already-- separator --"},
               session, tmpl, parameters, rest);
}

void userToggleEnableDisable(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                             const std::string& rest) {
  const std::string userName = parameterText(parameters, "userName");
  log("userToggleEnableDisable(): username='" + userName + "'.");
  VQServerData* server = Pages::loggedInServer(session, tmpl, parameters, rest);
  if (!server) return;
  tmpl.set("USERISADMIN", server->isAdmin());

  std::string key = "enable.disable.users.username", reply;
  if (validUserName(userName)) {
    const CacheValue& record = server->getUserHash(userName);
    const bool userDatabase = Pages::isTrue(Pages::userDatabaseSwitch(*server));
    // Only with the user database on; "disabled" is tested first, so a user matching neither word
    // is not toggled.
    const bool disabled = userDatabase && holds(record, "access", "disabled");
    const bool enabled = userDatabase && !disabled && holds(record, "access", "enabled");
    if (disabled || enabled) {
      // The access the user should have afterwards, used for the key and the no-reply check.
      const char* goal = disabled ? "enabled" : "disabled";
      log(std::string("userToggleEnableDisable(): ") + (disabled ? "enabling" : "disabling") + " user " + userName);
      const Outcome outcome = disabled ? server->enableUser(userName) : server->disableUser(userName);
      reply = Pages::replyText(outcome);
      OperationResult result = Pages::resultOf(outcome);
      if (result == OperationResult::NoReply)
        result = holds(server->getUserHash(userName), "access", goal) ? OperationResult::Done : OperationResult::Failed;
      // Example: enabling alice gives the ok key followed by "alice enabled".
      key = result == OperationResult::Done ? "enable.disable.users.ok-- separator --" + userName + " " + goal
                                            : failureKey(result);
    } else {
      log("userToggleEnableDisable(): not toggling user " + userName);
      key = "enable.disable.users.none";
    }
  }
  refreshUserListPage(session, tmpl, parameters, reply, key);
  tmpl.set("doneActionsForEnableDisable", "1");
}

}  // namespace Actions
