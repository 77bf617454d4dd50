/*
 * Resolves the connection policy at most once per request, keeping it in the request's values, and
 * fills the page's pair of policy variables from it.
 */
#include "web/ConnectionPolicy.h"

#include "managerdb/VIVerezidConfigurator.h"
#include "startup/RequestValues.h"
#include "web/PageTemplate.h"

namespace Web {

std::string storedConnectionPolicy() {
  const std::optional<std::string> stored = VIVerezidConfigurator::process().get_restriction_conn("allowManagerConfig");
  return std::string(stored == kListedServersOnly ? kListedServersOnly : kAllServers);
}

const std::string& connectionPolicy() {
  std::optional<std::string>& policy = RequestValues::current().restrictionConnectionKey;
  if (!policy) {
    // Set before the read so that, when storedConnectionPolicy throws, later calls in the same
    // request find kAllServers rather than reading again.
    policy = std::string(kAllServers);
    policy = storedConnectionPolicy();
  }
  return *policy;
}

void setConnectionPolicyVariables(TemplateValues& tmpl, const std::string& policy) {
  if (policy == kListedServersOnly) {
    tmpl.set("ALLOW_ONLY_LISTED_SERVER", policy);
    tmpl.setNone("ALLOW_ALL_SERVER");
  } else {
    tmpl.setNone("ALLOW_ONLY_LISTED_SERVER");
    tmpl.set("ALLOW_ALL_SERVER", policy);
  }
}

}  // namespace Web
