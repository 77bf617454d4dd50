#pragma once
// The session records of a server's "history" reply: one record per table
// row, under the row's "Session ID", with the fields display, username,
// remoteip, time, status, node, type, options and screensize ("" for a
// column the table lacks).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "managerdb/CacheValue.h"

namespace SessionHistory {

// The (session id, record) pairs of the reply's rows, in order. Rows with
// an empty or "0" session id and the server's reply lines are skipped.
std::vector<std::pair<std::string, CacheValue>> recordsOf(std::string_view reply);

}  // namespace SessionHistory
