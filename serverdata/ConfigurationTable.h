#pragma once
// The tables the server answers its "configure" commands with: a heading
// line, a line of dash groups, one row per key. A row's key is its Key
// cell, or its Name cell when that is empty or missing; a row whose cells
// are all empty (a blank line inside the table) has the empty key. Empty
// lines at the end of a reply and reply lines ("VQ> ...") are no rows.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "link/VQParser.h"

namespace ConfigurationTable {

// Calls take with the key and the cells of every row, in reply order.
void forEachKey(std::string_view reply, const std::function<void(const std::string&, const VQParser::Row&)>& take);

// The cell of a column, or nothing when the table has no such column.
std::optional<std::string> cell(const VQParser::Row& row, const char* column);

// The cell of column in the first row whose key is key; nothing when no
// row has that key or the table has no such column.
std::optional<std::string> cellOfKey(std::string_view reply, const std::string& key, const char* column);

}  // namespace ConfigurationTable
