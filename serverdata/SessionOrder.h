#pragma once
// Ordering, filtering and paging of the cached session history: session id
// to session record (a map with the fields display, username, remoteip,
// time, status, node, type, options, screensize). Every comparison is plain
// text comparison; a field a record lacks counts as "". Keys are taken out
// of the records once, so sorting a long history stays cheap.
#include <string>
#include <string_view>
#include <vector>

#include "managerdb/CacheValue.h"

namespace SessionOrder {

// Session id to session record.
using Records = CacheValue::Map;

// The rank of a status in the precedence of the grouped order: "Starting"
// 1, "Connecting" 2, ... "Initial" 15, any other status 16.
int statusRank(std::string_view status);

// A running session: status "Running", or one that begins with "Start" or
// "Suspend".
bool isRunning(std::string_view status);

// The ids of records in one of the list orders:
//   1 time descending, then grouped by status precedence (groupByStatus)
//   2 username, 3 time ascending, 4 node, 5 display, 6 session id,
//   7 remoteip, any other: status
// where orders 2, 4, 5, 7 and the status order break ties by time
// descending. forFilter makes order 1 status descending, ties by time
// descending, without grouping. descending reverses the whole list. Ties
// that the order leaves open are broken by session id.
std::vector<std::string> ordered(const Records& records, int order, bool descending, bool forFilter = false);

// Page page (from 1) of perPage ids of ordered(records, order,
// descending), copying only the ids of the page.
std::vector<std::string> orderedPage(const Records& records, int order, bool descending, long long page,
                                     long long perPage);

// ids regrouped by status precedence, keeping their order within a status;
// an id whose record has no status field (or no record) is left out.
std::vector<std::string> groupByStatus(const Records& records, const std::vector<std::string>& ids);

// Page page (from 1) of perPage ids: positions (page - 1) x perPage on, as
// many as there are. A page or page size below 1 counts as 1 and 10.
std::vector<std::string> pageOf(const std::vector<std::string>& ids, long long page, long long perPage);

// One page of the sessions of one user and the number of that user's
// sessions.
struct UserPage {
  std::vector<std::string> ids;
  long long count = 0;
};
// The sessions whose username is exactly user (and, with runningOnly,
// whose status marks them running), in the filter order of ordered(), cut
// to page page of perPage.
UserPage filterByUser(const Records& records, const std::string& user, bool runningOnly, long long page,
                      long long perPage, int order, bool descending);

// The text of field of a record ("" when it has none).
const std::string& field(const CacheValue& record, std::string_view name);

}  // namespace SessionOrder
