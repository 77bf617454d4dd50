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

// The column names and one table row's values, in the order of the
// columns; the receiver may move from the values.
using RowTaker = std::function<void(const std::vector<std::string>& columns, std::vector<std::string>& values)>;

// Calls take with every table row as soon as it is read, whatever its
// cells hold.
void forEachTableRow(std::string_view reply, const RowTaker& take);

// Calls take with each table row whose keyColumn is not empty. A table
// without keyColumn has no rows.
void forEachRow(std::string_view reply, const std::string& keyColumn, const RowTaker& take);

// One row as a map from column name to value (moved out of values); when
// two columns have one name, the later one's value counts.
VQParser::Row rowOf(const std::vector<std::string>& columns, std::vector<std::string>& values);

// The table rows of reply, in order, each with a non-empty keyColumn; when
// two columns have one name, the later one's value counts.
std::vector<VQParser::Row> rows(std::string_view reply, const std::string& keyColumn);

}  // namespace ReplyTable
