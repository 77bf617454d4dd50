/*
 * Runs the server registry page and a plain server list for the logged-in console user.
 * RegistryPage handles one request. run reads the session flags and picks the storage: a
 * GuestServerList in the manager record cache for a guest, the configurator's database rows
 * otherwise. It then runs the change of the selected entry, the add and the delete in that order.
 * Each step pushes a message key onto collected_, and only the last one is shown. showList_,
 * showSelected_ and showAdd_ decide at the end which forms appear. An add that returns false ends
 * the request with the add form and skips the list.
 */
#include "pages/ServerRegistry.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "managerdb/VIVerezidConfigurator.h"
#include "pages/GuestServerList.h"
#include "pages/HostNames.h"
#include "pages/ManagerLogin.h"
#include "pages/PageParameters.h"
#include "startup/ConfigStore.h"
#include "startup/VIVerezidLog.h"
#include "web/ConnectedServers.h"
#include "web/OrderLinks.h"
#include "web/Pagination.h"
#include "web/TemplateEscape.h"
#include "web/RequestContext.h"
#include "web/TextList.h"

namespace Actions {
namespace {

using Pages::isTrue;
using Pages::parameterText;
using Pages::setMessage;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // Each byte goes through std::tolower as unsigned char, so bytes above 127 are never passed as
  // negative values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The values a registry entry may take: those the configurator accepts,
// with a host name no program takes for an option and a real port number.
bool acceptable(const ServerValues& values) {
  // All four tests must pass; a missing hostname or port number fails the whole check.
  return VIVerezidConfigurator::check_vqserver_params(values).ok && values.hostname &&
         HostNames::isValidHostName(*values.hostname) && values.portnumber &&
         HostNames::isValidPort(*values.portnumber);
}

// Why a registry entry cannot take name and host whatever else it holds:
// a text too long to keep, or a host the console keeps for itself. Nothing
// when neither.
std::optional<std::string> boundsFault(const std::string& name, const std::string& hostname) {
  // This runs before any lookup, so an oversized name or host never reaches the registry or its
  // collision checks.
  if (name.size() > HostNames::kMaxServerFieldBytes || hostname.size() > HostNames::kMaxServerFieldBytes)
    return "add.servers.too.long";
  if (HostNames::isReservedHost(hostname)) return "add.servers.reserved.host";
  return std::nullopt;
}

// The three-column row shared by the selected-entry loop and the entry list.
Web::TemplateValues entryRow(const ServerPlace& place) {
  Web::TemplateValues row;
  row.set("name", place.name);
  row.set("hostname", place.host);
  row.set("portnumber", place.port);
  return row;
}

// One request of the registry page.
class RegistryPage {
 public:
  RegistryPage(BrowserSession& session, Web::PageTemplate& tmpl, const Main::ParameterMap& parameters)
      : session_(session), tmpl_(tmpl), parameters_(parameters), configurator_(VIVerezidConfigurator::process()) {}

  void run(const std::string& rest);

 private:
  // The user's entries in their stored order.
  std::vector<ServerPlace> entries();
  void select(const std::string& name);
  void modifySelected();
  void showSelectedEntry();
  // False when the page ends with the add form.
  bool add(bool requested);
  void removeSelected();
  void showEntries();
  void stopWithAddForm(const std::string& message) {
    setMessage(tmpl_, messageVariable_, message);
    tmpl_.set("SHOWADDSERVERFORM", "1");
  }

  BrowserSession& session_;
  Web::PageTemplate& tmpl_;
  // A copy, so modifySelected can set "vqserver" for the later steps without changing the caller's
  // map.
  Main::ParameterMap parameters_;  // the page's own copy
  VIVerezidConfigurator& configurator_;
  std::string user_;
  bool guest_ = false;
  std::optional<Pages::GuestServerList> guestList_;
  std::string permission_;  // allowManagerModifyServerConfigurations
  bool mayModify_ = false;
  std::string subaction_, op_;
  std::string selection_, selectionParameter_;
  // modifySelected switches this to "OPERATIONMESSAGEPANEL". Every later message of the request,
  // including the add form's, then goes to that variable.
  std::string messageVariable_ = "OPERATIONMESSAGE";
  // Message keys in the order the steps push them; run shows only the last.
  std::vector<std::string> collected_;
  bool showList_ = true, showSelected_ = false, showAdd_ = false;
};

std::vector<ServerPlace> RegistryPage::entries() {
  if (guestList_) return guestList_->entries();
  std::vector<ServerPlace> out;
  for (const std::string& info : configurator_.get_vqserver_list_info(user_)) {
    // Each info text is split as a list whose first three fields are read as name, host and port.
    const Web::TextList fields(info);
    out.push_back({fields.at(0), fields.at(1), fields.at(2)});
  }
  return out;
}

void RegistryPage::select(const std::string& name) {
  selection_ = name;
  // The parameter is appended to the order and pagination links so that they keep the selection;
  // an empty name gives no parameter.
  selectionParameter_ = name.empty() ? "" : "&vqserver=" + Web::urlEncode(name);
}

void RegistryPage::modifySelected() {
  const std::string name = parameterText(parameters_, "name");
  const std::string hostname = parameterText(parameters_, "hostname");
  const std::string portnumber = parameterText(parameters_, "portnumber");
  // An empty form name becomes no name in the values and makes newName fall back to the selection,
  // so the entry keeps its name.
  const ServerValues values{user_, name.empty() ? std::nullopt : std::optional<std::string>(name), hostname,
                            portnumber};
  tmpl_.set("Modified_VQ_server_configuration", "1");
  messageVariable_ = "OPERATIONMESSAGEPANEL";
  // A bounds fault is recorded and the entry stays as it is; no collision check runs.
  if (std::optional<std::string> fault = boundsFault(name, hostname)) {
    collected_.push_back(*fault);
    return;
  }

  // Another entry of the same name or host is a collision; the selected
  // entry itself may keep its name and host.
  std::optional<std::string> clash;
  const std::string newName = name.empty() ? selection_ : name;
  for (const ServerPlace& entry : entries()) {
    // The selected entry is skipped so that it may keep its own name and host. E.g. entries
    // "web"/h1 and "db"/h2, with "web" selected, form name "db" and host h3: "db" clashes by name.
    if (entry.name == selection_) continue;
    if (entry.name == newName) clash = newName;
    else if (entry.host == hostname) clash = hostname;
    if (clash) break;
  }

  bool changed = false;
  if (!clash && acceptable(values)) {
    // Every guest entry with the selected name is replaced, and the list is stored only when one
    // was.
    if (guestList_) {
      for (ServerPlace& entry : guestList_->entries()) {
        if (entry.name != selection_) continue;
        entry = {newName, hostname, portnumber};
        changed = true;
      }
      if (changed) guestList_->store();
    } else {
      // The database counts as changed only when the update succeeds and at least one row changed;
      // an update to equal values may give "modify.servers.none".
      changed = configurator_.update_vqserver(selection_, values, user_) && configurator_.changed_rows() > 0;
    }
  }
  // A clash message carries the clashing name or host after the separator.
  collected_.push_back(clash     ? "modify.servers.already.exist-- separator --" + *clash
                       : changed ? "modify.servers.ok"
                                 : "modify.servers.none");
  if (changed) {
    // After a change the selection follows the new name, so showSelectedEntry, which runs next,
    // shows the changed entry and the links carry its name.
    select(newName);
    parameters_["vqserver"] = Main::ParameterText(selection_);
  }
}

void RegistryPage::showSelectedEntry() {
  // Without such an entry the row carries the name only.
  Web::TemplateValues row = entryRow({selection_, "", ""});
  row.set("user_name", "");
  if (guestList_) {
    const std::vector<ServerPlace>& list = guestList_->entries();
    // The last guest entry with the name wins, as in serverDisplayName.
    auto last = std::find_if(list.rbegin(), list.rend(), [&](const ServerPlace& e) { return e.name == selection_; });
    if (last != list.rend()) {
      row = entryRow(*last);
      row.set("user_name", user_);
    }
  } else if (std::optional<ServerRow> found = configurator_.get_vqserver_hashref(selection_, user_)) {
    row = entryRow({found->name, found->hostname, found->portnumber});
    row.set("user_name", found->user_name);
  }
  tmpl_.setLoop("VQSERVER", {std::move(row)});
}

bool RegistryPage::add(bool requested) {
  const std::string name = parameterText(parameters_, "name");
  const std::string hostname = parameterText(parameters_, "hostname");
  const std::string portnumber = parameterText(parameters_, "portnumber");
  const std::string wrongHostName = parameterText(parameters_, "wrongHostName");
  // Any of the three fields being empty counts.
  const bool emptyField = name.empty() || hostname.empty() || portnumber.empty();

  // This road serves a guest's requested add, and any request that carries wrongHostName. Those
  // requests refuse with the add form before anything is stored.
  if ((guestList_ && requested) || !wrongHostName.empty()) {
    if (emptyField) {
      stopWithAddForm("add.servers.empty.field");
      return false;
    }
    if (!wrongHostName.empty()) {
      stopWithAddForm("add.servers.wrong.field.hostname-- separator --\"" + wrongHostName + "\"");
      return false;
    }
    if (std::optional<std::string> fault = boundsFault(name, hostname)) {
      stopWithAddForm(*fault);
      return false;
    }
    // A name or host already listed refuses the add. The message names the name when the names
    // match, otherwise the host.
    for (const ServerPlace& entry : guestList_->entries()) {
      if (entry.name == name || entry.host == hostname) {
        stopWithAddForm("add.servers.already.exist-- separator --" + (entry.name == name ? name : hostname));
        return false;
      }
    }
    // The guest's list takes the registry's values too (no ";" can then
    // break its items).
    if (!acceptable({std::nullopt, name, hostname, portnumber})) {
      // An unacceptable guest entry ends on the add form with a "none" message, yet returns true
      // so the request goes on.
      collected_.push_back("add.servers.none-- separator --" + name);
      showList_ = showSelected_ = false;
      showAdd_ = true;
      return true;
    }
    guestList_->entries().push_back({name, hostname, portnumber});
    guestList_->store();
    collected_.push_back("add.servers.ok-- separator --" + name);
    return true;
  }
  // Without a request, and outside the guest road, nothing is checked or added.
  if (!requested) return true;

  // From here the add form replaces the list and the selected entry unless the add succeeds.
  showList_ = showSelected_ = false;
  showAdd_ = true;
  if (emptyField) {
    stopWithAddForm("add.servers.empty.field");
    return false;
  }
  if (std::optional<std::string> fault = boundsFault(name, hostname)) {
    stopWithAddForm(*fault);
    return false;
  }
  VIVerezidLog::log("Servers in VQ Server Manager DB are: ", "ADDSERVER");
  const std::vector<std::string> hosts = configurator_.get_vqserver_hostname_list(user_);
  if (VIVerezidLog::enabled("DEBUG"))
    for (const std::string& host : hosts) VIVerezidLog::log(host, "DEBUG");
  // The host is checked before the name, so an entry that collides on both gets the host message.
  for (const std::string& host : hosts) {
    if (host == hostname) {
      stopWithAddForm("add.servers.already.exist-- separator --" + hostname);
      return false;
    }
  }
  for (const std::string& existing : configurator_.get_vqserver_list(user_)) {
    if (existing == name) {
      stopWithAddForm("add.servers.already.exist-- separator --" + name);
      return false;
    }
  }
  const ServerValues values{user_, name, hostname, portnumber};
  // Success needs acceptable values, a successful add and exactly one changed row. Only then does
  // the list come back instead of the add form.
  if (acceptable(values) && configurator_.add_vqserver(name, values) && configurator_.changed_rows() == 1) {
    showList_ = true;
    showAdd_ = false;
    collected_.push_back("add.servers.ok-- separator --" + name);
  } else {
    collected_.push_back("add.servers.none-- separator --" + name);
  }
  return true;
}

void RegistryPage::removeSelected() {
  // Deleting with no selection only records a message.
  if (selection_.empty()) {
    collected_.push_back("delete.servers.no.selection");
    return;
  }
  bool removed = false;
  if (guestList_) {
    std::vector<ServerPlace>& list = guestList_->entries();
    const std::size_t before = list.size();
    // Every guest entry with the selected name is erased; the list is stored only when its size
    // changed.
    std::erase_if(list, [&](const ServerPlace& e) { return e.name == selection_; });
    removed = list.size() != before;
    if (removed) guestList_->store();
  } else {
    // As with a change, a delete counts only when at least one row changed.
    removed = configurator_.delete_vqserver(selection_, user_) && configurator_.changed_rows() > 0;
  }
  collected_.push_back((removed ? "delete.servers.ok-- separator --" : "delete.servers.none-- separator --") +
                       selection_);
  if (removed) {
    // The entry is gone: nothing is selected any more.
    select("");
    // The deleted entry is no longer selected, so the selected-entry form and its loop are
    // cleared.
    showSelected_ = false;
    tmpl_.set("VQ_SERVER_SELECTED", "0");
    tmpl_.setLoop("VQSERVER", {});
  }
}

void RegistryPage::showEntries() {
  const Web::ParameterLookup lookup = Pages::lookupIn(parameters_);
  const SortOrder order = createOrderLinks(tmpl_, lookup, "page=body&action=confManagerServers" + selectionParameter_, 3);
  // A registered user's list is counted and paged in the database; a
  // guest's list keeps the order in which its entries were added.
  const long long count = guestList_ ? static_cast<long long>(guestList_->entries().size())
                                     : configurator_.get_vqserver_count(user_);
  const auto [page, perPage] = createPaginationLinks(tmpl_, lookup, count, "confManagerServers",
                                                     order.addedParameter + selectionParameter_);
  // Pages are 1-based; e.g. page 2 with 10 per page starts at entry 10.
  const long long first = (page - 1) * perPage;
  std::vector<ServerPlace> shown;
  if (guestList_) {
    const std::vector<ServerPlace>& list = guestList_->entries();
    // A guest's list is sliced in memory and the loop also stops at count, so the last page can be
    // short.
    for (long long p = first; p < first + perPage && p < count; ++p) shown.push_back(list[p]);
  } else {
    // Any direction other than "DESC" sorts ascending.
    const SortDirection direction = order.direction == "DESC" ? SortDirection::Descending : SortDirection::Ascending;
    for (const ServerRow& row : configurator_.get_vqserver_page(user_, order.column, direction, first, perPage))
      shown.push_back({row.name, row.hostname, row.portnumber});
  }
  Web::TemplateLoop rows;
  for (const ServerPlace& entry : shown) {
    Web::TemplateValues row = entryRow(entry);
    // row_even alternates 0, 1 by position on the shown page.
    row.set("row_even", static_cast<long long>(rows.size() % 2));
    row.set("addOrderParam", order.addedParameter);
    rows.push_back(std::move(row));
  }
  tmpl_.set("NO_VQ_SERVER_LIST", rows.empty() ? "1" : "0");
  tmpl_.setLoop("VQSERVERSLIST", std::move(rows));
  tmpl_.set("allowManagerModifyServerConfigurations", permission_);
  // The modify flag is set only when true; otherwise the template keeps whatever it already holds.
  if (mayModify_) tmpl_.set("allowToModifyServerConfigurations", "1");
}

void RegistryPage::run(const std::string& rest) {
  user_ = session_.param("viverezid_userName").value_or("");
  guest_ = isTrue(session_.param("user_is_guest"));
  // A guest's entries live in the manager record cache under its user name; the guest list's
  // presence selects the guest road in every step.
  if (guest_) guestList_.emplace(getManagerData().cache(), user_);
  // Administrators may change entries; the other manager users when the
  // manager options allow it; a guest's list is its own.
  const bool admin = isTrue(session_.param("userIsVIVerezidAdmin"));
  if (guest_) {
    permission_ = "1";
  } else {
    // A missing option counts as "0".
    permission_ = configurator_.get_viverezid_param("allowManagerModifyServerConfigurations").value_or("0");
  }
  // A guest, an administrator, or a permission other than "" or "0" may change entries.
  mayModify_ = guest_ || admin || isTrue(permission_);
  setLoggedTo(session_, "viverezid", std::string("confManagerServers"));

  select(parameterText(parameters_, "vqserver"));
  showSelected_ = !selection_.empty();
  tmpl_.set("VQ_SERVER_SELECTED", showSelected_ ? "1" : "0");
  // The subaction is the second part of what shiftNextMethod splits from the rest text.
  subaction_ = shiftNextMethod(rest).second;
  op_ = parameterText(parameters_, "op");

  // The add form request returns before any change, message or list.
  if (op_ == "showAddServerForm") {
    tmpl_.set("SHOWADDSERVERFORM", "1");
    return;
  }
  if (op_ == "Modify") tmpl_.set("Modified_VQ_server_configuration", "1");

  // A selected server the user is logged in to is neither changed, added to nor deleted, but the
  // list still shows.
  if (!selection_.empty() && currentserverisloggedin(selection_, user_)) {
    collected_.push_back("no.operation.servers.loggedin-- separator --" + selection_);
  } else {
    // Any op starting with "del" in any case, e.g. "Delete" or "DEL", skips the change and the
    // selected entry.
    const bool deleting = op_.size() >= 3 && equalsIgnoringCase(std::string_view(op_).substr(0, 3), "del");
    if (!selection_.empty() && !deleting) {
      if (subaction_ == "change") {
        if (mayModify_)
          modifySelected();
        else
          collected_.push_back("modify.servers.restriction");
      }
      showSelectedEntry();
    }
    // add runs even without a request so that a wrongHostName is reported; false ends the page
    // before the list and the message.
    if (!add(subaction_ == "add" || equalsIgnoringCase(op_, "add"))) return;
    // The delete runs after the add in the same request.
    if (subaction_ == "del" || op_ == "Delete") removeSelected();
  }

  showEntries();
  // Only the last collected message is shown, e.g. a delete's message replaces an add's.
  setMessage(tmpl_, messageVariable_, collected_.empty() ? "" : collected_.back());
  const std::string connecting = parameterText(parameters_, "vqserver_connecting");
  // With a server login and a connecting host, this message replaces the collected one.
  if (isTrue(session_.param("vqserver.login")) && !connecting.empty()) {
    const std::string& workingHost = CONFIG.get("vqserver.host");
    setMessage(tmpl_, messageVariable_,
               connecting == workingHost
                   ? "server.already.connected-- separator --" + connecting
                   : "another.server.already.connected-- separator --" + workingHost + "-- addMessage --" + connecting);
  }
  // The final flags decide the forms; showSelected_ also sets VQ_SERVER_SELECTED again.
  if (showList_ || showSelected_) tmpl_.set("SHOWCONFIGURATIONVIVEREZIDSERVERSFORM", "1");
  if (showSelected_) tmpl_.set("VQ_SERVER_SELECTED", "1");
  if (showAdd_) tmpl_.set("SHOWADDSERVERFORM", "1");
}

}  // namespace

void confManagerServers(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                        const std::string& rest) {
  // Without a console login the logout page runs instead of the registry.
  if (!isTrue(session.param("userIsLogged"))) {
    logout(session, tmpl, parameters, "logout");
    return;
  }
  RegistryPage(session, tmpl, parameters).run(rest);
}

void listServers(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap&, const std::string&) {
  // The logged-in user's own servers: a guest's list, a manager user's
  // registry; nothing without a login.
  std::vector<ServerPlace> entries;
  const std::string user = session.param("viverezid_userName").value_or("");
  const bool loggedIn = isTrue(session.param("userIsLogged"));
  if (loggedIn && isTrue(session.param("user_is_guest"))) {
    entries = Pages::GuestServerList(getManagerData().cache(), user).entries();
  } else if (loggedIn) {
    // Every entry, by name, in one statement.
    for (const ServerRow& entry :
         VIVerezidConfigurator::process().get_vqserver_page(user, 1, SortDirection::Ascending, 0, -1))
      entries.push_back({entry.name, entry.hostname, entry.portnumber});
  }
  // Rows alternate row_even as in the registry page but carry no order parameter.
  Web::TemplateLoop rows;
  for (const ServerPlace& entry : entries) {
    Web::TemplateValues row = entryRow(entry);
    row.set("row_even", static_cast<long long>(rows.size() % 2));
    rows.push_back(std::move(row));
  }
  tmpl.setLoop("VQSERVERSLIST", std::move(rows));
}

}  // namespace Actions
