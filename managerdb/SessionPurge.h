#pragma once
// The purge of idle browser sessions: the session table would otherwise
// keep the rows of every browser session that ever logged in.
#include "managerdb/SessionStore.h"

namespace SessionPurge {

// A browser session none of whose rows was accessed for this long
// (seconds) is removed.
inline constexpr long long kIdleLimit = 30LL * 86400;
// The purge runs at most once in this many seconds.
inline constexpr long long kInterval = 3600;
// The session database's "user_version" holds the time of the last purge,
// in minutes since the epoch: read in passing, written in the purge's own
// transaction, and neither a row of the table nor a file of its own.

// When the last purge is kInterval or more before now: in a transaction of
// its own, removes every browser session idle for kIdleLimit, all its rows
// together (every row whose id begins exactly with "vq_" + its id + "_").
// Rows that cannot be read are skipped and logged. Failures are logged,
// never raised. Returns the number of browser sessions removed.
int runIfDue(SessionStore& store, long long now);

}  // namespace SessionPurge
