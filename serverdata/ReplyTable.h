#pragma once
// The rows of a table that a server command answers with, as every table
// loader of the server data object reads them: the reply text is split at
// its line ends and fed line by line to one VQParser. Lines that begin
// with "VQ> " (reply lines of the server, such as an error after the
// table) are never rows, and a row whose key column is empty is skipped.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "link/VQParser.h"

namespace ReplyTable {

// Calls take with each table row of reply, in order, as soon as it is
// read; every row has a non-empty keyColumn. take may move from the row.
void forEachRow(std::string_view reply, const std::string& keyColumn,
                const std::function<void(VQParser::Row&)>& take);

// The table rows of reply, in order, each with a non-empty keyColumn.
std::vector<VQParser::Row> rows(std::string_view reply, const std::string& keyColumn);

}  // namespace ReplyTable
