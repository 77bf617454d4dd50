#pragma once
// The rows of a table that a server command answers with, as every table
// loader of the server data object reads them: the reply text is split at
// its line ends and fed line by line to one VQParser. Lines that begin
// with "VQ> " (reply lines of the server, such as an error after the
// table) are never rows, and a row whose key column is empty is skipped.
#include <string>
#include <string_view>
#include <vector>

#include "link/VQParser.h"

namespace ReplyTable {

// The table rows of reply, in order, each with a non-empty keyColumn.
std::vector<VQParser::Row> rows(std::string_view reply, const std::string& keyColumn);

}  // namespace ReplyTable
