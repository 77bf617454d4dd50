#pragma once
// What lets the console's own lists page in the configuration database:
// an index for each order the list pages sort by, and each manager user's
// number of registry entries, kept right by triggers on every write to
// table server. A page of a long list then reads only its own rows. Every
// new configuration database has it; the update of shell mode adds it to
// an older one.
#include <string>
#include <vector>

namespace ManagerDB {

// The table of registry counts: "user_name" and its number of "entries".
inline constexpr const char* kServerCountTable = "server_count";

// The statements, each whole (trigger bodies hold ";"), to run in order
// inside one transaction on a database that has the tables of the schema.
// Each creates only what is missing; the last ones count the registry
// entries anew.
const std::vector<std::string>& listSupportStatements();

}  // namespace ManagerDB
