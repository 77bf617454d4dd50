/*
 * Serves the statistics page. After the login check it reads the node and period, logs the visit,
 * and stops at a warning page when the server has no statistics switch on. Otherwise it fills an
 * administrator's node list, fetches the pictures for the host part of a valid node, and sets the
 * tab and period flags. The result string is either a web path or one of three error texts, and
 * the final branch tells them apart by content.
 */
#include "pages/Statistics.h"

#include <array>
#include <cctype>

#include "pages/HostNames.h"
#include "pages/NodeList.h"
#include "pages/OperationResult.h"
#include "pages/PageParameters.h"
#include "pages/StatisticsImages.h"
#include "pages/WorkingServer.h"
#include "startup/ConfigStore.h"
#include "web/ConnectedServers.h"

namespace Actions {
namespace {

using Pages::parameter;

constexpr std::array<const char*, 5> kPeriods{"hourly", "daily", "weekly", "monthly", "yearly"};
constexpr const char* kNotEnabled = "Statistics are not enabled on this server.";
constexpr const char* kInvalidNode =
    "The node must be a host name or an IPv4 address, optionally followed by \":\" and a port.";

// The text of a parameter, or fallback when it is absent, empty or "0".
std::string parameterOr(const Main::ParameterMap& parameters, const char* name, const char* fallback) {
  // isTrue makes "0" count as absent, so tabSelected=0 and a missing tabSelected both give "0".
  std::optional<std::string> value = parameter(parameters, name);
  return Pages::isTrue(value) ? *value : fallback;
}

// The period of the chain's rest: one of kPeriods exactly, else "hourly".
std::string periodOf(const std::string& rest) {
  // For "statistics.daily" this gives "daily". A different case, e.g. "Daily", falls back to
  // "hourly".
  const std::string asked = shiftNextMethod(rest).second;
  for (const char* period : kPeriods)
    if (asked == period) return asked;
  return "hourly";
}

// True for a host name or an IPv4 address, optionally followed by ":" and
// a port.
bool isValidNode(const std::string& node) {
  // The length limit applies to host and port together.
  if (node.size() > HostNames::kMaxServerFieldBytes) return false;
  // Only the first colon splits, e.g. "db1:80" checks "db1" and "80", while "a:b:c" checks "b:c"
  // as the port.
  const std::size_t colon = node.find(':');
  if (colon == std::string::npos) return HostNames::isValidHostName(node);
  return HostNames::isValidHostName(node.substr(0, colon)) && HostNames::isValidPort(node.substr(colon + 1));
}

// The node list part of the page, for an administrator of a server that
// has nodes.
void nodeListPart(BrowserSession& session, Web::PageTemplate& tmpl, const Main::ParameterMap& parameters,
                  VQServerData& server) {
  // This returns before USERISADMIN is set, so version one gets no node list values at all.
  if (Pages::isVersionOne()) return;
  const int administrator = server.isAdmin();
  tmpl.set("USERISADMIN", administrator);
  if (!administrator) return;
  Pages::tellRefusedLoad(tmpl, server.loadNodesData());
  const std::string loadBalancing = Pages::loadBalancingSwitch(server);
  tmpl.set("ENABLED_LOAD_BALANCING", loadBalancing);
  // An empty switch still shows the node list, with the message added.
  if (loadBalancing.empty()) Pages::setMessage(tmpl, "OPERATIONMESSAGE", "load.balancing.not.enabled");
  refreshNodeListPage(session, tmpl, parameters);
}

}  // namespace

void statistics(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                const std::string& rest) {
  VQServerData* server = Pages::loggedInServer(session, tmpl, parameters, rest);
  if (!server) return;
  const std::string node = parameterOr(parameters, "node", "localhost");
  tmpl.set("HOSTNODE", node);
  // The host is the node up to its first colon, e.g. "db1:8080" gives "db1". Without a colon, npos
  // keeps the whole node.
  const std::string host = node.substr(0, node.find(':'));
  const std::string period = periodOf(rest);
  // The normalised period is logged, so "statistics.bogus" is logged as "statistics.hourly".
  setLoggedTo(session, CONFIG.get("vqserver.host"), rest == "statistics" ? "statistics" : "statistics." + period);

  // Any of the three switch names counts, and the page stops here, before the node list and
  // graphs.
  if (Pages::serverSwitch(*server, {"ENABLE_STATISTICS_DB", "EnableStatisticsDB", "EnableStatistics"}).empty()) {
    tmpl.set("ERRORMESSAGE", kNotEnabled);
    tmpl.set("PAGEFOCUS", "statistics");
    tmpl.set("SHOWWARNINGPAGE", "1");
    return;
  }
  nodeListPart(session, tmpl, parameters, *server);

  // An invalid node skips fetching, sets no STATS_TEMP_PATH and ends in the NOSTATISTICS branch
  // below.
  std::string result = kInvalidNode;
  if (isValidNode(node)) {
    result = generateAllStatsImages(session, period, "", host);
    tmpl.set("STATS_TEMP_PATH", result);
  }

  tmpl.set("STATS_SYSTEM_TAB", parameterOr(parameters, "systemTab", "cpu"));
  tmpl.set("STATS_IO_TAB", parameterOr(parameters, "ioTab", "ioin"));
  if (node == "localhost") tmpl.set("STATS_SESSION_TAB", parameterOr(parameters, "sessionTab", "running"));
  tmpl.set("STATS_TAB_SELECTED", parameterOr(parameters, "tabSelected", "0"));
  tmpl.set("STATS_PERIOD", period);
  // The flag of the period: STATS_PERIOD_HOURLY for "hourly" and so on.
  std::string flag = "STATS_PERIOD_" + period;
  // The cast to unsigned char keeps toupper defined for bytes above 127. "weekly" gives
  // STATS_PERIOD_WEEKLY.
  for (char& c : flag) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  tmpl.set(flag, "1");

  tmpl.set("SHOWSTATISTICS", "1");
  // A write error shows the error page. Unavailable or invalid-node results keep the statistics
  // area without pictures.
  if (result == StatisticsImages::kWriteError) {
    tmpl.set("ERRORMESSAGE", result);
    tmpl.set("PAGEFOCUS", "statistics");
    tmpl.set("SHOWERRORPAGE", "1");
  } else if (result == StatisticsImages::kUnavailable || result == kInvalidNode) {
    tmpl.set("ERRORMESSAGE", result);
    tmpl.set("PAGEFOCUS", "statistics");
    tmpl.set("SHOWERRORPAGE", "0");
    tmpl.set("NOSTATISTICS", "1");
  } else {
    tmpl.set("NOSTATISTICS", "0");
  }
}

}  // namespace Actions
