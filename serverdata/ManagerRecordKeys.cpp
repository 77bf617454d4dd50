/*
 * Prefixes host and guest names; for example, host "a" gives "host:a".
 */
#include "serverdata/ManagerRecordKeys.h"

namespace ManagerRecord {

std::string hostKey(std::string_view host) { return "host:" + std::string(host); }

std::string guestKey(std::string_view userName) { return "guest:" + std::string(userName); }

}  // namespace ManagerRecord
