#include "pages/GuestServerList.h"

#include <algorithm>

#include "managerdb/RecordFields.h"
#include "serverdata/ManagerRecordKeys.h"
#include "web/TextList.h"

namespace Pages {

GuestServerList::GuestServerList(VQCache& record, std::string userName)
    : record_(record), key_(ManagerRecord::guestKey(userName)) {
  const CacheValue* entry = record_.retrieve(key_);
  const Web::TextList names(RecordFields::text(entry, "server_name"));
  const Web::TextList hosts(RecordFields::text(entry, "server_host"));
  const Web::TextList ports(RecordFields::text(entry, "server_port"));
  // The lists are parallel; a position that a shorter one lacks reads "".
  const std::size_t count = std::max({names.size(), hosts.size(), ports.size()});
  for (std::size_t i = 0; i < count; ++i) entries_.push_back({names.at(i), hosts.at(i), ports.at(i)});
}

void GuestServerList::store() {
  std::string names, hosts, ports;
  for (const Actions::ServerPlace& place : entries_) {
    names += place.name + ";";
    hosts += place.host + ";";
    ports += place.port + ";";
  }
  CacheValue* entry = RecordFields::entryToChange(record_, key_);
  if (!entry) return;  // the record was deleted in this request
  (*entry)["server_name"] = names;
  (*entry)["server_host"] = hosts;
  (*entry)["server_port"] = ports;
}

}  // namespace Pages
