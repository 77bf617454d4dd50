#pragma once
// The default seed of a simulated server: a realistic server for tests and
// demonstrations. Every state file (State.h) and "accounts" that is missing
// when a connection starts is written with its default text:
//   accounts   vqadmin (level admin) and the VQ users alice, bob, carol,
//              erin, frank, grace, heidi, ivan, judy, mallory, oscar and
//              peggy (level user); every password is the name + "123"
//   users      fourteen users: alice and the others with system accounts,
//              carol and erin without one (uid "na"), bob and erin
//              disabled, dave on the system only; and one enabled system
//              user for every account the list lacks
//   nodes      node1.example:4000 (running), node2.example:4000 (stopped),
//              node3.example:22 (running)
//   sessions   55 sessions, 34 of them alice's, with every status the
//              console knows and one it does not ("Suspended (?)")
//   messages   none
//   rules      profile rules of alice and carol and of the system
//   configuration, node-configuration
//              keys of every group and style the console edits, with the
//              switches for the user and password databases, profiles,
//              load balancing and statistics on
#include <string>

#include "standins/ServerFolder.h"

namespace standin {

// The comment line that heads a state file: its columns.
std::string columnComment(const std::string& file);
// The default text of a state file (or "accounts"), comment included.
std::string defaultSeed(const ServerFolder& folder, const std::string& file);
// Writes the default text of every state file that is missing.
void seedMissingFiles(const ServerFolder& folder);

}  // namespace standin
