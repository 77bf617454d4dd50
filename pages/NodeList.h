#pragma once
// The node pages of a multi-node working server: the node list (paged and
// sortable) and the forms to add and to delete a node.
#include <string>

#include "web/PageHandler.h"

namespace Actions {

// The page action "nodeList": reloads the nodes and lists them for an
// administrator of a server of version 2 or later with load balancing on;
// otherwise an error (version 1) or warning page says why not. Not logged
// in to the working server: its server page instead.
void nodeList(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
              const std::string& rest);

// The rows of one page (loop NODES) and ENABLED_LOAD_BALANCING. desc
// non-empty sorts the other way.
void __populateNodeList(BrowserSession& session, Web::PageTemplate& tmpl, long long page, long long perPage,
                        int order = 1, const std::string& desc = "");

// The node list of the cache after an operation: sort and page links, the
// rows and NONODE; nothing is asked of the server unless the list is empty.
void refreshNodeListPage(BrowserSession& session, Web::PageTemplate& tmpl, const Main::ParameterMap& parameters);

// The page actions "showNodeAddForm" and "showNodeDelForm": the form
// (SHOWNODEADDFORM, SHOWNODEDELFORM with nodeName) for an administrator;
// anyone else gets "add.users.privileges" and the user list.
void showNodeAddForm(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                     const std::string& rest);
void showNodeDelForm(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                     const std::string& rest);

}  // namespace Actions
