#pragma once
// The working server of the request (vqserver.name, vqserver.host and
// vqserver.port) and the display texts of the console and of that server.
#include <functional>
#include <string>

#include "managerdb/CacheValue.h"

namespace Main {

// name + " - " + host, followed by ":" + port unless port is the text "80".
std::string hostDisplayText(const std::string& name, const std::string& host, const std::string& port);

// Makes the server of name, host and port the working server.
void setWorkingServer(const std::string& name, const std::string& host, const std::string& port);

// The working server as shown in the log: from vqserver.name, vqserver.host
// and vqserver.port.
std::string getWorkingVQServerHost();

// Makes each server of a connected-servers entry (nullptr for none) the
// working server in turn, each host once, and calls visit with its host;
// afterwards the working server is as it was (a key that was absent is
// absent again). The entry's lists are read first: visit may change them.
void forEachConnectedServer(const CacheValue* connected, const std::function<void(const std::string& host)>& visit);

}  // namespace Main
