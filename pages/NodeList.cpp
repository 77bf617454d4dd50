/*
 * Serves the working server's node pages: the paged, sortable node list and the add and delete
 * node forms. nodeList refuses the page for version-one servers, then for non-administrators, then
 * for servers without load balancing. Only after these checks does refreshNodeListPage build the
 * order and pagination links and let __populateNodeList fill the NODES loop from the server's node
 * records. The forms go through showNodeForm, which shows them only to administrators.
 */
#include "pages/NodeList.h"

#include "managerdb/RecordFields.h"
#include "pages/OperationResult.h"
#include "pages/PageParameters.h"
#include "pages/UserList.h"
#include "pages/WorkingServer.h"
#include "startup/ConfigStore.h"
#include "web/ConnectedServers.h"
#include "web/OrderLinks.h"
#include "web/Pagination.h"
#include "web/RequestContext.h"

namespace Actions {
namespace {

constexpr const char* kNoVersionOneNodes = "VQ server version 1.5.0 doesn't support multi-node capabilities.";

// Puts text in ERRORMESSAGE, sets PAGEFOCUS to node and raises the given page flag.
void refusePage(Web::PageTemplate& tmpl, const char* flag, const char* text) {
  tmpl.set("ERRORMESSAGE", text);
  tmpl.set("PAGEFOCUS", "node");
  tmpl.set(flag, "1");
}

// A node form for an administrator; anyone else gets the user list.
void showNodeForm(const char* flag, BrowserSession& session, Web::PageTemplate& tmpl,
                  Main::ParameterMap& parameters, const std::string& rest) {
  VQServerData* server = Pages::loggedInServer(session, tmpl, parameters, rest);
  if (!server) return;
  if (server->isAdmin()) {
    tmpl.set(flag, "1");
    return;
  }
  Pages::setMessage(tmpl, "OPERATIONMESSAGE", "add.users.privileges");
  userList(session, tmpl, parameters, rest);
}

}  // namespace

void nodeList(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
              const std::string& rest) {
  VQServerData* server = Pages::loggedInServer(session, tmpl, parameters, rest);
  if (!server) return;
  // Example: rest "nodeList" records "nodeList", and rest "add" records "nodeList.add".
  setLoggedTo(session, CONFIG.get("vqserver.host"), rest == "nodeList" ? "nodeList" : "nodeList." + rest);
  if (Pages::isVersionOne()) {
    refusePage(tmpl, "SHOWERRORPAGE", kNoVersionOneNodes);
    return;
  }
  const int administrator = server->isAdmin();
  // USERISADMIN is set before the refusal, so the warning page also has it.
  tmpl.set("USERISADMIN", administrator);
  if (!administrator) {
    refusePage(tmpl, "SHOWWARNINGPAGE", "Only administrators can view node list.");
    return;
  }
  // A refused list is told; the page shows what is cached.
  Pages::tellRefusedLoad(tmpl, server->loadNodesData());
  const std::string loadBalancing = Pages::loadBalancingSwitch(*server);
  tmpl.set("ENABLED_LOAD_BALANCING", loadBalancing);
  // An empty switch means load balancing is off, and the list is not built.
  if (loadBalancing.empty()) {
    Pages::setMessage(tmpl, "OPERATIONMESSAGE", "load.balancing.not.enabled");
    refusePage(tmpl, "SHOWWARNINGPAGE", "Multi-node support is not enabled on this server");
    return;
  }
  refreshNodeListPage(session, tmpl, parameters);
  tmpl.set("SHOWLISTNODE", "1");
}

void refreshNodeListPage(BrowserSession& session, Web::PageTemplate& tmpl, const Main::ParameterMap& parameters) {
  VQServerData& server = getVQServerData(session);
  const Web::ParameterLookup lookup = Pages::lookupIn(parameters);
  const SortOrder order = createOrderLinks(tmpl, lookup, "page=body&action=nodeList", 4);
  const long long count = server.getNodesCount();
  // With no nodes, no pagination links are made and NONODE is "1".
  if (count == 0) {
    tmpl.set("NONODE", "1");
    return;
  }
  const auto [page, perPage] = createPaginationLinks(tmpl, lookup, count, "nodeList", order.addedParameter);
  // Unlike the users page, the page number itself goes to getNodesList, not a row offset.
  __populateNodeList(session, tmpl, page, perPage, order.column, order.direction);
  tmpl.set("NONODE", "0");
}

void __populateNodeList(BrowserSession& session, Web::PageTemplate& tmpl, long long page, long long perPage,
                        int order, const std::string& desc) {
  VQServerData& server = getVQServerData(session);
  const std::vector<std::string> names = server.getNodesList(page, perPage, order, desc);
  Web::TemplateLoop rows;
  for (const std::string& name : names) {
    const CacheValue& record = server.getNodeHash(name);
    Web::TemplateValues row;
    // row_even alternates 0, 1 by the row's index.
    row.set("row_even", rows.size() % 2);
    // Each of the three fields is read by name from the node's record.
    for (const char* field : {"Node", "Connection", "Status"}) row.set(field, RecordFields::text(&record, field));
    rows.push_back(std::move(row));
  }
  // The switch is set here too, so the template has it even when this runs without nodeList.
  tmpl.set("ENABLED_LOAD_BALANCING", Pages::loadBalancingSwitch(server));
  tmpl.setLoop("NODES", std::move(rows));
}

void showNodeAddForm(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                     const std::string& rest) {
  showNodeForm("SHOWNODEADDFORM", session, tmpl, parameters, rest);
}

void showNodeDelForm(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                     const std::string& rest) {
  // nodeName is set before the rights check, so it stays in the template when the user list is
  // shown instead.
  tmpl.set("nodeName", Pages::parameterText(parameters, "nodeName"));
  showNodeForm("SHOWNODEDELFORM", session, tmpl, parameters, rest);
}

}  // namespace Actions
