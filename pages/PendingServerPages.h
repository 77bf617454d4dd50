#pragma once
// Stand-ins for the two server pages that the manager pages hand over to
// but that are not built yet: the server page ("showServer") and the server
// logout ("vqserver_logout"). They are not in the handler table, so no
// request can name them; pages/HandOver.h reaches them only while the table
// has no handler of that name. Both go when the server pages arrive.
#include <string_view>

#include "web/PageHandler.h"

namespace Pages {

// The stand-in for the page action name, or nullptr.
Actions::PageHandler pendingServerPage(std::string_view name);

}  // namespace Pages
