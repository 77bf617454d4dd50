#pragma once
// The one rule for the host names that the console writes where another
// program reads them (the web server's address restrictions, the server
// registry, whose hosts reach the ssh client's command line).
#include <string_view>

namespace HostNames {

// Letters, digits, "." and "-", at least one character, not beginning with
// "-" (which a program would take for an option). Dotted addresses pass.
bool isValidHostName(std::string_view text);

// A port number: decimal digits only, from 1 to 65535.
bool isValidPort(std::string_view text);

}  // namespace HostNames
