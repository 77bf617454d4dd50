#pragma once
// The working server of the request (vqserver.name, vqserver.host and
// vqserver.port) and the display texts of the console and of that server.
#include <array>
#include <optional>
#include <string>

namespace Main {

// name + " - " + host, followed by ":" + port unless port is the text "80".
std::string hostDisplayText(const std::string& name, const std::string& host, const std::string& port);

// Makes the server of name, host and port the working server.
void setWorkingServer(const std::string& name, const std::string& host, const std::string& port);

// The working server as shown in the log: from vqserver.name, vqserver.host
// and vqserver.port.
std::string getWorkingVQServerHost();

// Puts the working server back as it was when this was made (a key that
// was absent becomes absent again) when it goes: for work that makes each
// connected server the working server in turn.
class WorkingServerKept {
 public:
  WorkingServerKept();
  ~WorkingServerKept();
  WorkingServerKept(const WorkingServerKept&) = delete;
  WorkingServerKept& operator=(const WorkingServerKept&) = delete;

 private:
  std::array<std::optional<std::string>, 3> saved_;
};

}  // namespace Main
