#pragma once
// A guest's own server registry, kept in the manager cache record under the
// guest's key (ManagerRecord::guestKey): three parallel lists, server_name,
// server_host and server_port, each item followed by ";", in the order the
// entries were added. It goes with the manager cache record.
#include <string>
#include <vector>

#include "managerdb/VQCache.h"
#include "web/ConnectedServers.h"

namespace Pages {

class GuestServerList {
 public:
  // The list of userName as the record holds it now.
  GuestServerList(VQCache& record, std::string userName);

  std::vector<Actions::ServerPlace>& entries() { return entries_; }
  const std::vector<Actions::ServerPlace>& entries() const { return entries_; }

  // Writes the entries back into the record. Items must hold no ";".
  void store();

 private:
  VQCache& record_;
  std::string key_;
  std::vector<Actions::ServerPlace> entries_;
};

}  // namespace Pages
