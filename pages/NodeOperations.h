#pragma once
// The operations on the nodes of a multi-node working server: add, start,
// stop and delete. Each checks the server login, runs the node operation,
// judges the server's reply by its phrases and ends on the node list (or,
// for a node the server would not add, on the add-node form) with a
// message key and the server's reply lines. An empty node name, or one that
// cannot be sent, is refused with "add.nodes.name"; whenever nothing was
// sent, ISNODEADDEDSUCCESSFULLY is "0".
#include <string>

#include "web/PageHandler.h"

namespace Actions {

// Adds the node NodeHostName, port nodePort, connection type
// ConnectionTypeNode.
void nodeAdd(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
             const std::string& rest);
// Start and stop the node nodeName; only an administrator may.
void nodeStart(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
               const std::string& rest);
void nodeStop(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
              const std::string& rest);
// Deletes the node nodeName.
void nodeDel(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
             const std::string& rest);

}  // namespace Actions
