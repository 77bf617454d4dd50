#pragma once
// Which server hosts may be handed to the ssh client.
#include <string>

namespace ServerHost {

// True for a dotted IPv4 address or a host name (labels of letters,
// digits and "-", joined by "."; no label begins or ends with "-"). Such a
// host never begins with "-", so it cannot be taken for an option.
bool isAcceptable(const std::string& host);

}  // namespace ServerHost
