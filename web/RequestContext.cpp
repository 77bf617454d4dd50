#include "web/RequestContext.h"

#include "startup/ConfigStore.h"

namespace Web {

RequestContext& RequestContext::current() {
  if (auto* context = dynamic_cast<RequestContext*>(&RequestValues::current())) return *context;
  // No request was started (tests of single pieces): an idle context, which
  // makes itself current as it is made.
  static RequestContext idle;
  return idle;
}

}  // namespace Web

namespace Actions {
namespace {

VQServerData& fromPool(Web::VQServerDataPool& pool, const std::string& key, const std::string& host,
                       const std::string& port) {
  auto found = pool.find(key);
  if (found != pool.end()) return *found->second;
  // Made before it is filed: a constructor that throws leaves the pool as it
  // was.
  auto made = std::make_unique<VQServerData>(host, port, CONFIG.get("CGI::SessionId"));
  return *pool.emplace(key, std::move(made)).first->second;
}

}  // namespace

VQServerData& getVQServerData(BrowserSession&) {
  const std::string& host = CONFIG.get("vqserver.host");
  return fromPool(Web::RequestContext::current().serverData, host, host, CONFIG.get("vqserver.port"));
}

VQServerData& getVIVerezidData(const std::string& name, const std::string& port) {
  return fromPool(Web::RequestContext::current().viverezidData, name, name, port);
}

VQServerData& getManagerData() {
  return getVIVerezidData("VIVerezid-" + CONFIG.get("viverezid.host"), CONFIG.get("viverezid.port"));
}

}  // namespace Actions
