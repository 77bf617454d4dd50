#pragma once
// The one rule for the host names that the console writes where another
// program reads them (the web server's address restrictions, the server
// registry, whose hosts reach the ssh client's command line).
#include <cstddef>
#include <string_view>

namespace HostNames {

// The longest server host, registry name or server account name taken, in
// bytes.
inline constexpr std::size_t kMaxServerFieldBytes = 255;

// Letters, digits, "." and "-", at least one character, not beginning with
// "-" (which a program would take for an option). Dotted addresses pass.
bool isValidHostName(std::string_view text);

// A port number: decimal digits only, from 1 to 65535.
bool isValidPort(std::string_view text);

// True when two texts that pass isValidPort name the same port ("22" and
// "022"); false when either does not pass.
bool isSamePort(std::string_view a, std::string_view b);

// True for a host beginning with "VIVerezid-" in any case: the console
// names its own cache records that way, so no server may be called so.
bool isReservedHost(std::string_view host);

}  // namespace HostNames
