#pragma once
// The connection policy that an administrator stores on the options page:
// to which servers the console's users may log in.
#include <string>
#include <string_view>

namespace Web {

class TemplateValues;

// Any server may be logged in to.
inline constexpr std::string_view kAllServers = "Allow_All_VQservers";
// Only a server of the logged-in manager user's own registry.
inline constexpr std::string_view kListedServersOnly = "Allow_Only_Listed_VQservers";

// The stored policy: kListedServersOnly when that is stored, kAllServers
// for anything else (the initial row "Allow_All_Servers", no row at all).
std::string storedConnectionPolicy();

// The request's policy: read from the configuration database the first
// time a page needs it (a page that does not spares the database's schema
// its reading), kept in the request's values. A read that failed leaves
// kAllServers for the rest of the request (the error page shows it) and
// throws on.
const std::string& connectionPolicy();

// Sets ALLOW_ONLY_LISTED_SERVER or ALLOW_ALL_SERVER to the policy and the
// other to nothing.
void setConnectionPolicyVariables(TemplateValues& tmpl, const std::string& policy);

}  // namespace Web
