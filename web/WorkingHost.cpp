#include "web/WorkingHost.h"

#include "startup/ConfigStore.h"

namespace Main {
namespace {

constexpr std::array<const char*, 3> kWorkingServerKeys{"vqserver.name", "vqserver.host", "vqserver.port"};

}  // namespace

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

WorkingServerKept::WorkingServerKept() {
  for (std::size_t i = 0; i < kWorkingServerKeys.size(); ++i)
    if (CONFIG.has(kWorkingServerKeys[i])) saved_[i] = CONFIG.get(kWorkingServerKeys[i]);
}

WorkingServerKept::~WorkingServerKept() {
  for (std::size_t i = 0; i < kWorkingServerKeys.size(); ++i) {
    if (saved_[i])
      CONFIG.define(kWorkingServerKeys[i], *saved_[i]);
    else
      CONFIG.remove(kWorkingServerKeys[i]);
  }
}

}  // namespace Main
