#pragma once
// The node configuration page: the configuration keys of the working
// server's nodes with their values and descriptions, read only, in one
// box per group.
#include <string>
#include <string_view>
#include <vector>

#include "web/PageHandler.h"

namespace Actions {

// The page action "confVQNode": the boxes General, Command, Agent, Session
// and Custom scripts (CONFIGURATION_LIST), each present even when empty.
// A key without a description (or with an empty one) reads "(empty
// description)" and belongs to General. A reload of the page leads to the server configuration editor.
// Not logged in to the working server: its server page instead.
void confVQNode(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                const std::string& rest);

}  // namespace Actions

namespace Pages {

// One line of a fixed-width table: the name column and the rest.
struct FixedWidthRow {
  std::string name;
  std::string text;
};

// The rows of a fixed-width table of the server: the lines after its
// first separator line (two dashes, dashes and blanks, two dashes), each
// cut after as many characters as the separator's first dash run is long,
// both parts without white space at their ends. Every separator line sets
// the width for the lines after it; a line with an empty name (an empty
// line, for instance) gives no row. A table
// without a separator line gives no rows.
std::vector<FixedWidthRow> readFixedWidthTable(std::string_view table);

}  // namespace Pages
