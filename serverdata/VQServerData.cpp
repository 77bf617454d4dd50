/*
 * Builds a request's view of one VQ server and handles the operations that only touch its cache
 * record. The constructor derives the record id from the host, the parsed port and the session id,
 * then resolves the host and port fields with configuration fallbacks. isLoggedIn and
 * viverezid_logout read or blank fields of that record, and deleteSession drops it along with any
 * connection held.
 */
#include "serverdata/VQServerData.h"

#include <cctype>

#include "commands/VQServerCommander.h"
#include "serverdata/ManagerRecordKeys.h"
#include "startup/ConfigStore.h"
#include "startup/TextFields.h"
#include "startup/VIVerezidLog.h"

namespace {

constexpr const char* kModule = "VQServerData";

using TextFields::isTrue;

// The leading whole number of text (blanks skipped, sign allowed); 0 when
// it has none.
long long leadingInteger(const std::string& text) {
  // Leading blanks are skipped, and empty or all-blank text yields 0; for example "  -8080x" gives
  // -8080.
  std::size_t i = text.find_first_not_of(" \t\n\r\f\v");
  if (i == std::string::npos) return 0;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    // Digits stop being added once the value passes 10^18, so a long digit run cannot overflow.
    if (value > 1'000'000'000'000'000LL) break;  // far beyond any port
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

// Empty text means the default 22, while text without a leading number gives 0, which the
// constructor treats as unset.
long long portOf(const std::string& text) { return text.empty() ? 22 : leadingInteger(text); }

std::string recordIdFor(const std::string& host, long long port, const std::string& sessionId) {
  return "vq_" + sessionId + "_" + host + "_" + std::to_string(port);
}

}  // namespace

// The record id uses the parsed port even when it is 0: host "h", port "abc" and an empty session
// give "vq_0_h_0", while port_ still falls back to vqserver.port or 22.
VQServerData::VQServerData(const std::string& host, const std::string& port, const std::string& sessionId)
    : cache_(recordIdFor(host, portOf(port), sessionId.empty() ? "0" : sessionId)),
      sessionId_(sessionId.empty() ? "0" : sessionId) {
  const long long portNumber = portOf(port);
  if (isTrue(host))
    host_ = host;
  else if (isTrue(CONFIG.get("vqserver.host")))
    host_ = CONFIG.get("vqserver.host");
  else
    host_ = "127.0.0.1";
  if (portNumber != 0)
    port_ = portNumber;
  else if (long long configured = leadingInteger(CONFIG.get("vqserver.port")); configured != 0)
    port_ = configured;
  else
    port_ = 22;
  // This logs the host argument and the parsed port, not the resolved host_ and port_.
  VIVerezidLog::log("VQServerData configured for host:'" + host + "':'" + std::to_string(portNumber) +
                        "', cache id:'" + cache_.id() + "' ",
                    "SESSID", kModule);
}

VQServerData::~VQServerData() = default;

std::string VQServerData::isLoggedIn() {
  const CacheValue* entry = cache_.retrieve("loginHash");
  const CacheValue* login = entry ? entry->find("login") : nullptr;
  return login ? login->text() : "";
}

void VQServerData::deleteSession() {
  cache_.deleteSession();
  if (commander_) commander_->deleteSession();
}

int VQServerData::viverezid_logout(const std::optional<std::string>& managerUserName) {
  // Only a stored map entry is blanked, and the entry itself stays in the record.
  if (CacheValue* login = cache_.retrieve(ManagerRecord::kLogin); login && login->isMap()) {
    for (const char* field : {"userislogged", "username", "isadmin", "manager_profile"}) (*login)[field] = "";
  }
  if (managerUserName) {
    const std::string key = ManagerRecord::guestKey(*managerUserName);
    CacheValue list;
    // The list starts from the stored map if there is one and is always stored back, so the three
    // server fields exist even when blank.
    if (CacheValue* stored = cache_.retrieve(key); stored && stored->isMap()) list = *stored;
    for (const char* field : {"server_name", "server_host", "server_port"}) list[field] = "";
    cache_.store(key, std::move(list));
  }
  return 1;
}

std::string VQServerData::__escape(std::string_view value) {
  // Other values lose double quotes, bytes below 0x20 and DEL; for example a"b followed by a
  // newline becomes ab.
  if (value.empty() || value == "0") return std::string(value);
  std::string escaped;
  escaped.reserve(value.size());
  for (char c : value) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || byte < 0x20 || byte == 0x7f) continue;
    escaped.push_back(c);
  }
  return escaped;
}
