#pragma once
// The working server of the request (vqserver.name, vqserver.host and
// vqserver.port) and the display texts of the console and of that server.
#include <string>

namespace Main {

// name + " - " + host, followed by ":" + port unless port is the text "80".
std::string hostDisplayText(const std::string& name, const std::string& host, const std::string& port);

// Makes the server of name, host and port the working server.
void setWorkingServer(const std::string& name, const std::string& host, const std::string& port);

// The working server as shown in the log: from vqserver.name, vqserver.host
// and vqserver.port.
std::string getWorkingVQServerHost();

}  // namespace Main
