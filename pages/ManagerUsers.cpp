/*
 * Serves the console's own accounts: the own-account password page, the manager users page
 * (password change, delete, add and a paged list), the add form, the delete confirmation and the
 * op router. confManagerUsers collects the request into a UsersPage and runs its operations in a
 * fixed order (change, delete, add) before listing, so the list already shows their effect. Rights
 * come from the session's userIsVIVerezidAdmin and the allowManagerCreateUser parameter. Password
 * changes and deletes go through Main::changeEndingLogins, which receives the configurator call as
 * a callback.
 */
#include "pages/ManagerUsers.h"

#include "managerdb/VIVerezidConfigurator.h"
#include "pages/ManagerGuard.h"
#include "pages/ManagerLogin.h"
#include "pages/PageParameters.h"
#include "startup/ConfigStore.h"
#include "web/ConnectedServers.h"
#include "web/EndedLogins.h"
#include "web/OrderLinks.h"
#include "web/Pagination.h"
#include "web/TemplateEscape.h"

namespace Actions {
namespace {

using Pages::isTrue;
using Pages::parameterText;
using Pages::setMessage;

// These are the same six characters as std::isspace in the C locale.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The text without one white-space character at its start and one at its
// end, where there are.
std::string trimOne(std::string text) {
  // At most one character goes at each end: "  ab " becomes " ab".
  if (!text.empty() && isBlank(text.front())) text.erase(0, 1);
  if (!text.empty() && isBlank(text.back())) text.pop_back();
  return text;
}

// True when name is an administrator and no other administrator exists.
bool isLastAdministrator(VIVerezidConfigurator& configurator, const std::string& name) {
  // A user for whom the lookup gives no value counts as no administrator, both for name and in the
  // count.
  if (!configurator.is_viverezid_user_admin(name).value_or(false)) return false;
  int administrators = 0;
  for (const std::string& user : configurator.get_viverezid_user_list())
    if (configurator.is_viverezid_user_admin(user).value_or(false)) ++administrators;
  // Example: if name is the only administrator, the loop counts 1 and the result is true; with two
  // administrators it is false.
  return administrators <= 1;
}

// What the users page works with in one request.
struct UsersPage {
  BrowserSession& session;
  Web::PageTemplate& tmpl;
  const Main::ParameterMap& parameters;
  VIVerezidConfigurator& configurator;
  std::string target;   // vqman_usr_name
  std::string current;  // the logged-in user
  bool admin = false;
  // The allowManagerCreateUser parameter; addUser and the end of confManagerUsers both test it
  // with isTrue.
  std::optional<std::string> allowCreate;
  // This is appended to the order and pagination links so they keep the selected user;
  // deleteTarget clears it once that user is gone.
  std::string extra;  // the target as a link parameter

  void changePassword();
  void deleteTarget();
  // False when the page ends here (the name is taken).
  bool addUser();
  void showList();
};

void UsersPage::changePassword() {
  // A non-administrator may change only his own password.
  if (!admin && target != current) {
    setMessage(tmpl, "OPERATIONMESSAGE", "modify.administrators.restriction");
    return;
  }
  const std::string pass1 = trimOne(parameterText(parameters, "vqman_usr_pass1"));
  const std::string pass2 = trimOne(parameterText(parameters, "vqman_usr_pass2"));
  std::string key;
  if (pass1 != pass2) key = "modify.administrators.password.mismatch";
  // The character check comes second, so when both checks fail the characters key is reported, not
  // the mismatch.
  if (!Main::matchesPattern("user.password", pass1)) key = "modify.administrators.password.characters";
  if (key.empty()) {
    // The old password's logins end; a user who changes his own keeps
    // this one.
    const bool changed = Main::changeEndingLogins(
        target, target == current, [&] { return configurator.set_viverezid_user_password(target, pass1); });
    setMessage(tmpl, "OPERATIONMESSAGEPANEL",
               changed ? "modify.administrators.password.ok-- separator --" + target
                       : std::string("modify.administrators.password.error"));
    return;
  }
  setMessage(tmpl, "OPERATIONMESSAGEPANEL", key);
  tmpl.set("SHOWCONFIGURATIONVIVEREZIDUSERSFORM", "1");
  tmpl.set("SHOWMANAGERADDUSERFORM", "0");
}

void UsersPage::deleteTarget() {
  if (!admin) {
    setMessage(tmpl, "OPERATIONMESSAGE", "delete.administrators.restriction");
    return;
  }
  // The console keeps at least one user and at least one administrator.
  if (configurator.get_viverezid_user_count() <= 1 || isLastAdministrator(configurator, target)) {
    setMessage(tmpl, "OPERATIONMESSAGE", "delete.administrators.error");
    return;
  }
  // No login of a deleted user goes on, not even this one's own.
  const bool removed = Main::changeEndingLogins(target, false, [&] {
    // The delete counts only when exactly one row changed.
    return configurator.del_viverezid_user(target) && configurator.changed_rows() == 1;
  });
  if (!removed) {
    setMessage(tmpl, "OPERATIONMESSAGE", "delete.administrators.error");
    return;
  }
  // This runs only after the user's row was removed.
  configurator.del_servers_for_users(target);
  setMessage(tmpl, "OPERATIONMESSAGE", "delete.administrators.ok-- separator --" + target);
  // Clearing the name keeps the page from showing the deleted user as selected.
  tmpl.set("vqman_usr_name", "");
  extra.clear();
}

bool UsersPage::addUser() {
  const bool asAdministrator = parameterText(parameters, "vqman_new_usr_isadmin") == "1";
  // Only administrators make administrators, whatever the options say.
  if (!(admin || isTrue(allowCreate)) || (asAdministrator && !admin)) {
    setMessage(tmpl, "OPERATIONMESSAGE", "add.administrators.restriction");
    return true;
  }
  const std::string name = parameterText(parameters, "vqman_new_usr_name");
  const std::string pass1 = trimOne(parameterText(parameters, "vqman_new_usr_pass1"));
  const std::string pass2 = trimOne(parameterText(parameters, "vqman_new_usr_pass2"));
  std::string key;
  if (pass1 != pass2) key = "add.administrators.password.mismatch";
  if (!Main::matchesPattern("user.password", pass1)) key = "add.administrators.password.characters";
  // The name check is last, so its key wins over both password keys.
  if (!Main::matchesPattern("user.name", name)) key = "add.administrators.username.empty";

  // The guests' user name is taken as well: a manager user of that name
  // would be taken for a guest.
  bool taken = name == kGuestUserName;
  // The taken check runs before key is looked at, so a taken name is reported even when the
  // passwords are also wrong.
  for (const std::string& existing : configurator.get_viverezid_user_list()) taken = taken || existing == name;
  if (taken) {
    setMessage(tmpl, "OPERATIONMESSAGE", "add.manager.user.already.exist-- separator --" + name);
    tmpl.set("SHOWCONFIGURATIONVIVEREZIDUSERSFORM", "0");
    tmpl.set("SHOWMANAGERADDUSERFORM", "1");
    // This is the only false return; confManagerUsers then stops without building the list and
    // leaves the add form open.
    return false;
  }

  if (key.empty()) {
    // The level is "admin" or an empty string, and success also needs changed_rows() to be exactly
    // 1.
    bool added = configurator.add_viverezid_user(name, asAdministrator ? "admin" : "") &&
                 configurator.changed_rows() == 1;
    if (added && !configurator.set_viverezid_user_password(name, pass1)) {
      configurator.del_viverezid_user(name);  // no account without a password
      added = false;
    }
    setMessage(tmpl, "OPERATIONMESSAGE",
               added ? "add.administrators.ok-- separator --" + name : std::string("add.administrators.error"));
    // On success the users form returns and the add form closes; on failure the add form stays
    // open for another try.
    tmpl.set("SHOWCONFIGURATIONVIVEREZIDUSERSFORM", added ? "1" : "0");
    tmpl.set("SHOWMANAGERADDUSERFORM", added ? "0" : "1");
    return true;
  }
  setMessage(tmpl, "OPERATIONMESSAGE", key);
  tmpl.set("SHOWCONFIGURATIONVIVEREZIDUSERSFORM", "0");
  tmpl.set("SHOWMANAGERADDUSERFORM", "1");
  return true;
}

void UsersPage::showList() {
  const Web::ParameterLookup lookup = Pages::lookupIn(parameters);
  // The order links come first because their added parameter goes into the pagination links and
  // into every row.
  const SortOrder order = createOrderLinks(tmpl, lookup, "page=body&action=confManagerUsers" + extra, 2);
  // Counted and paged in the database: one page costs the same from any
  // number of users.
  const auto [page, perPage] = createPaginationLinks(tmpl, lookup, configurator.get_viverezid_user_count(),
                                                     "confManagerUsers", order.addedParameter + extra);
  const SortDirection direction = order.direction == "DESC" ? SortDirection::Descending : SortDirection::Ascending;
  Web::TemplateLoop rows;
  for (const ManagerUserRow& row :
       configurator.get_viverezid_user_page(order.column, direction, (page - 1) * perPage, perPage)) {
    Web::TemplateValues values;
    // row_even alternates 0, 1, 0 by the row's index on this page.
    values.set("row_even", static_cast<long long>(rows.size() % 2));
    values.set("name", row.name);
    // Only level "0" reads Administrator; any other level, an empty one included, reads Manager.
    values.set("type", row.level == "0" ? "Administrator" : "Manager");
    // The page offers a user only the actions he may take on this row.
    values.set("is_self", row.name == current ? "1" : "0");
    values.set("addOrderParam", order.addedParameter);
    rows.push_back(std::move(values));
  }
  tmpl.setLoop("VIVEREZIDUSERSLIST", std::move(rows));
}

}  // namespace

void confManagerAccount(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                        const std::string&) {
  if (Pages::leftForGuestOrLogout(session, tmpl, parameters)) return;
  // The page names the account it changes: the logged-in user's.
  const std::optional<std::string> userName = session.param("viverezid_userName");
  tmpl.setOrNone("viverezid_userName", userName);
  tmpl.set("SHOWMYACCOUNT", "1");
  setLoggedTo(session, "viverezid", std::string("confManagerAccount"));

  const std::string op = parameterText(parameters, "op");
  // Without one of these ops the page only shows the form.
  if (op != "change" && op != "Modify" && op != "Save") return;
  // Unlike on the users page, these passwords are not trimmed.
  const std::string pass1 = parameterText(parameters, "vqman_usr_pass1");
  const std::string pass2 = parameterText(parameters, "vqman_usr_pass2");
  // Both checks run before the return, so a short password that also mismatches goes through both
  // setMessage calls.
  bool failed = false;
  if (!Main::matchesPattern("user.password", pass1)) {
    setMessage(tmpl, "OPERATIONMESSAGE", "Password must contain at least 5 characters.");
    tmpl.set("SHOWLOGGEDIN", "0");
    failed = true;
  }
  if (pass1 != pass2) {
    setMessage(tmpl, "OPERATIONMESSAGE", "Passwords do not match.");
    failed = true;
  }
  if (failed) return;
  // The user's other logins end; this one goes on.
  const std::string name = userName.value_or("");
  if (!Main::changeEndingLogins(
          name, true, [&] { return VIVerezidConfigurator::process().set_viverezid_user_password(name, pass1); })) {
    setMessage(tmpl, "OPERATIONMESSAGE", "modify.account.viverezid.password.error");
    return;
  }
  setMessage(tmpl, "OPERATIONMESSAGE", "modify.account.viverezid.password.ok");
  tmpl.set("SHOWMYACCOUNT", "0");
  tmpl.set("SHOWLOGGEDIN", "1");
}

void confManagerUsers(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                      const std::string&) {
  if (Pages::leftForGuestOrLogout(session, tmpl, parameters)) return;
  // All fields except the references start empty and are filled below from the request and the
  // session.
  UsersPage page{session, tmpl, parameters, VIVerezidConfigurator::process(), {}, {}, false, {}, {}};
  tmpl.set("SHOWCONFIGURATIONVIVEREZIDUSERSFORM", "1");
  tmpl.set("SHOWMANAGERADDUSERFORM", "0");
  page.target = parameterText(parameters, "vqman_usr_name");
  tmpl.set("vqman_usr_name", page.target);
  // The type is read before any operation runs, so it shows the user as he was before a delete in
  // this request.
  tmpl.set("vqman_usr_type",
           page.configurator.is_viverezid_user_admin(page.target).value_or(false) ? "Administrator" : "Manager");
  setLoggedTo(session, "viverezid", std::string("confManagerUsers"));

  page.current = session.param("viverezid_userName").value_or("");
  page.admin = isTrue(session.param("userIsVIVerezidAdmin"));
  page.allowCreate = page.configurator.get_viverezid_param("allowManagerCreateUser");
  if (!page.target.empty()) page.extra = "&vqman_usr_name=" + Web::urlEncode(page.target);

  const std::string op = parameterText(parameters, "op");
  // Change and delete need a selected user; add reads vqman_new_usr_name instead and needs none.
  if (!page.target.empty() && (op == "change" || op == "Modify")) page.changePassword();
  if (!page.target.empty() && (op == "Delete" || op == "Remove")) page.deleteTarget();
  if (op == "Add" && !page.addUser()) return;
  page.showList();
  // The template flag is set only when the option is true, and it carries the stored value itself.
  if (isTrue(page.allowCreate)) tmpl.set("allowManagerCreateUser", *page.allowCreate);
}

void confManagerAddUser(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                        const std::string&) {
  if (Pages::leftForGuestOrLogout(session, tmpl, parameters)) return;
  // This only raises the form flag; the add itself runs on op "Add" in confManagerUsers.
  tmpl.set("SHOWMANAGERADDUSERFORM", "1");
}

void confManagerDelUser(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                        const std::string& rest) {
  if (Pages::leftForGuestOrLogout(session, tmpl, parameters)) return;
  const std::string target = parameterText(parameters, "vqman_usr_name");
  // A std::string compared with the session's optional is equal only when the optional holds that
  // exact name, so a session without a name never matches.
  if (target == session.param("viverezid_userName")) {
    setMessage(tmpl, "OPERATIONMESSAGE", "delete.administrators.yourself");
    // The copy without vqman_usr_name makes confManagerUsers skip its change and delete steps, and
    // the caller's parameters stay as they are. With op "Del" from the router, none of its
    // operations matches, so only the list is shown.
    Main::ParameterMap mine = parameters;
    mine.erase("vqman_usr_name");
    confManagerUsers(session, tmpl, mine, rest);
    return;
  }
  tmpl.set("vqman_usr_name", target);
  tmpl.set("SHOWMANAGERDELETEUSERFORM", "1");
}

void viverezidUserAction(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                         const std::string& rest) {
  // An op not listed here leaves the template unchanged.
  const std::string op = parameterText(parameters, "op");
  if (op == "Add") {
    // The rest strings given here are not read by these handlers: they either leave rest unnamed
    // or, like confManagerDelUser, only pass it on.
    confManagerAddUser(session, tmpl, parameters, "showUserAddForm");
  } else if (op == "Del") {
    confManagerDelUser(session, tmpl, parameters, "Delete");
  } else if (op == "Delete") {
    confManagerUsers(session, tmpl, parameters, "Delete");
  } else if (op == "ViewModify") {
    // "ViewModify" matches no operation in confManagerUsers, so the call only lists, and then the
    // password tab is opened.
    confManagerUsers(session, tmpl, parameters, rest);
    tmpl.set("Change_Password_tab", "1");
  } else if (op == "Modify") {
    confManagerUsers(session, tmpl, parameters, "Modify");
  } else if (op == "Details") {
    confManagerUsers(session, tmpl, parameters, "Details");
  }
}

}  // namespace Actions
