#include "web/WorkingHost.h"

#include "startup/ConfigStore.h"

namespace Main {

std::string hostDisplayText(const std::string& name, const std::string& host, const std::string& port) {
  std::string text = name + " - " + host;
  if (port != "80") text += ":" + port;
  return text;
}

void setWorkingServer(const std::string& name, const std::string& host, const std::string& port) {
  CONFIG.define("vqserver.name", name);
  CONFIG.define("vqserver.host", host);
  CONFIG.define("vqserver.port", port);
}

std::string getWorkingVQServerHost() {
  return hostDisplayText(CONFIG.get("vqserver.name"), CONFIG.get("vqserver.host"), CONFIG.get("vqserver.port"));
}

}  // namespace Main
