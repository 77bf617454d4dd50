#pragma once
// The statistics page of the working server: its 13 graphs for one node and
// one period, and, for an administrator, the node list to choose a node.
#include <string>

#include "web/PageHandler.h"

namespace Actions {

// The page action "statistics", alone (the hourly graphs) or followed by
// "." and a period: "hourly", "daily", "weekly", "monthly" or "yearly"
// (anything else counts as "hourly"). Parameters: node ("localhost" by
// default; a host name or IPv4 address, optionally with ":" and a port:
// the server is asked about the host), the chosen tabs systemTab, ioTab,
// sessionTab and tabSelected, and the node list's paging and sort
// parameters. Shows SHOWSTATISTICS with STATS_TEMP_PATH, the web folder of
// the pictures, or with NOSTATISTICS and ERRORMESSAGE when there are none;
// the warning page when the server collects no statistics. Not logged in
// to the working server: its server page instead.
void statistics(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                const std::string& rest);

}  // namespace Actions
