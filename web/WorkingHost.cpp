/*
 * Keeps the working server in three config keys. forEachConnectedServer reads the parallel name,
 * host and port lists of a cache entry and makes each distinct host the working server in turn. A
 * guard object saves the keys first and puts them back when it is destroyed.
 */
#include "web/WorkingHost.h"

#include <array>
#include <optional>
#include <set>

#include "managerdb/RecordFields.h"
#include "startup/ConfigStore.h"
#include "web/TextList.h"

namespace Main {
namespace {

// Order fixes the positions in saved_.
constexpr std::array<const char*, 3> kWorkingServerKeys{"vqserver.name", "vqserver.host", "vqserver.port"};

// Puts the working server back as it was when this was made (a key that
// was absent becomes absent again) when it goes.
class WorkingServerKept {
 public:
  WorkingServerKept() {
    for (std::size_t i = 0; i < kWorkingServerKeys.size(); ++i)
      if (CONFIG.has(kWorkingServerKeys[i])) saved_[i] = CONFIG.get(kWorkingServerKeys[i]);
  }
  ~WorkingServerKept() {
    for (std::size_t i = 0; i < kWorkingServerKeys.size(); ++i) {
      if (saved_[i])
        CONFIG.define(kWorkingServerKeys[i], *saved_[i]);
      else
        CONFIG.remove(kWorkingServerKeys[i]);
    }
  }
  WorkingServerKept(const WorkingServerKept&) = delete;
  WorkingServerKept& operator=(const WorkingServerKept&) = delete;

 private:
  std::array<std::optional<std::string>, 3> saved_;
};

}  // namespace

std::string hostDisplayText(const std::string& name, const std::string& host, const std::string& port) {
  std::string text = name + " - " + host;
  // Compared as text: a port of "080" is still shown.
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

void forEachConnectedServer(const CacheValue* connected, const std::function<void(const std::string& host)>& visit) {
  const Web::TextList names(RecordFields::text(connected, "server_name"));
  const Web::TextList hosts(RecordFields::text(connected, "server_host"));
  const Web::TextList ports(RecordFields::text(connected, "server_port"));
  // Made after the lists are read. Its destructor restores the keys when the loop ends and also
  // when visit throws.
  const WorkingServerKept kept;
  std::set<std::string> done;
  for (std::size_t position = 0; position < hosts.size(); ++position) {
    const std::string& host = hosts.at(position);
    // Empty hosts are skipped. A repeated host is visited only at its first position, even when
    // its name or port differs.
    if (host.empty() || !done.insert(host).second) continue;
    setWorkingServer(names.at(position), host, ports.at(position));
    visit(host);
  }
}

}  // namespace Main
