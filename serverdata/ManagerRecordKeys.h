#pragma once
// The entries of the manager cache record: the record of the manager data
// object ("VIVerezid-" + the console's host), one per browser session and
// console identity. Four entries have fixed keys. The entries kept per
// server host (the process cookie of its connection pool) and per guest
// (the guest's own server list) have keys made from a host or a user name;
// they carry a prefix, so that no host or user name can ever land on a
// fixed entry or on another kind of entry.
#include <string>
#include <string_view>

namespace ManagerRecord {

// The manager login: userislogged, username, user_is_guest, isadmin,
// manager_profile.
inline constexpr std::string_view kLogin = "viverezid";
// Where the user works: name, vqmanager, vqserver.
inline constexpr std::string_view kLoggedTo = "check_loggedTo";
// The page to re-run on reload: page.
inline constexpr std::string_view kCurrentPage = "current_page";
// The connected servers: the parallel lists server_name, server_host,
// server_port and server_version.
inline constexpr std::string_view kConnectedServers = "Connected_Servers_List";

// The entry of a server host: sequenceid, the process cookie of that host's
// connection pool.
std::string hostKey(std::string_view host);

// The entry of a guest's own server list: the parallel lists server_name,
// server_host and server_port.
std::string guestKey(std::string_view userName);

}  // namespace ManagerRecord
