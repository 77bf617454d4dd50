/*
 * Fills a page template with the variables every page shares: the server version text, the
 * session's connection and user values, configuration-store keys, the current time and the working
 * server's login state. asctimeText formats the time for time.now. Session values arrive already
 * read in CommonTemplateInputs, and the connection policy and server login check come as
 * callbacks, so the function reads no session of its own.
 */
#include "web/CommonTemplateVariables.h"

#include <cstdio>

#include "startup/ConfigStore.h"
#include "startup/TextFields.h"
#include "startup/VIVerezidLog.h"
#include "web/ConnectionPolicy.h"
#include "web/WorkingHost.h"

namespace Web {

std::string asctimeText(std::time_t when) {
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm local{};
  // If the time cannot be converted to local time, the text is empty.
  if (!localtime_r(&when, &local)) return "";
  char text[64];
  // The modulo keeps each table index in range, and %3d pads the day to three characters, so day 5
  // prints as two spaces and then 5 right after the month name.
  std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", days[local.tm_wday % 7],
                months[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                1900 + local.tm_year);
  return text;
}

void setCommonTemplateVariables(PageTemplate& tmpl, const CommonTemplateInputs& in) {
  const SessionTemplateValues& session = in.session;
  // Without a description the template still gets a fixed placeholder text, and the missing value
  // is logged as an error.
  if (in.serverVersionDescription) {
    VIVerezidLog::log("Parameter VQ SERVER VERSION: " + *in.serverVersionDescription + " sent to template", "HARD");
    tmpl.set("CURRENT_SERVER_VERSION_DESCRIPTION", *in.serverVersionDescription);
  } else {
    VIVerezidLog::log("Parameter VQ SERVER VERSION NOT sent to template", "ERROR");
    tmpl.set("CURRENT_SERVER_VERSION_DESCRIPTION", "VQ SERVER VERSION");
  }
  // A session value reaches the page only when TextFields::isTrue accepts it; otherwise the page
  // sees "0".
  tmpl.set("Connected_Hosts_List", TextFields::isTrue(session.connectedHostsList) ? *session.connectedHostsList : "0");
  tmpl.set("ALL_CONNECTED_SERVERS_NAME",
           TextFields::isTrue(session.allConnectedServersName) ? *session.allConnectedServersName : "0");
  tmpl.set("ALL_CONNECTED_SERVERS_VERSION",
           TextFields::isTrue(session.allConnectedServersVersion) ? *session.allConnectedServersVersion : "0");
  tmpl.set("HOSTNAME", CONFIG.get("HOSTNAME"));
  tmpl.set("WORKING_VIVEREZID_NAME", CONFIG.get("viverezid.name"));
  tmpl.set("WORKING_VQSERVER_NAME", CONFIG.get("vqserver.name"));
  // The policy callback is copied into the closure and runs only when the deferred pair of
  // variables is resolved; an empty callback means all servers are allowed.
  tmpl.setDeferred({"ALLOW_ONLY_LISTED_SERVER", "ALLOW_ALL_SERVER"},
                   [policy = in.restrictionConnectionKey](TemplateValues& values) {
                     setConnectionPolicyVariables(values, policy ? policy() : std::string(kAllServers));
                   });
  tmpl.set("CURRENT_VIVEREZID_VERSION", CONFIG.get("VERSION"));
  tmpl.set("CURRENT_VIVEREZID_RELEASE", CONFIG.get("RELEASE"));
  tmpl.set("WORKING_VIVEREZID_HOST", Main::hostDisplayText(CONFIG.get("viverezid.name"), CONFIG.get("viverezid.host"),
                                                           CONFIG.get("viverezid.port")));
  // This host is only logged: the template's WORKING_VQSERVER_HOST comes from the configuration
  // store, not from this call.
  VIVerezidLog::log("Working Server: " + Main::getWorkingVQServerHost(), "INFO");
  tmpl.set("WORKING_VQSERVER_HOST", CONFIG.get("vqserver.host"));
  tmpl.set("WORKING_VIVEREZID", CONFIG.get("viverezid.host"));
  // These three keys are also set under their own configuration names.
  for (const char* key : {"vqserver.name", "vqserver.host", "vqserver.port"}) tmpl.set(key, CONFIG.get(key));
  tmpl.set("time.epoch", static_cast<long long>(in.now));
  tmpl.set("time.now", asctimeText(in.now));
  tmpl.setOrNone("userIsLogged", session.userIsLogged);
  tmpl.setOrNone("viverezid_userName", session.viverezidUserName);
  tmpl.setOrNone("userIsVIVerezidAdmin", session.userIsVIVerezidAdmin);
  tmpl.setOrNone("user_is_guest", session.userIsGuest);
  tmpl.setOrNone("viverezid.profile", session.userProfile);

  // The server login check reads only the server's cache record; whatever
  // goes wrong there leaves the page as "not logged in".
  bool loggedIn = false;
  try {
    // An empty callback short-circuits to false without being called, and anything it throws is
    // caught below and also counts as not logged in.
    loggedIn = in.workingServerLoggedIn && in.workingServerLoggedIn();
  } catch (...) {
    loggedIn = false;
  }
  if (loggedIn) {
    // The server login name is set only for a logged-in server; otherwise the page gets just
    // vqserver.loggedIn set to 0.
    tmpl.setOrNone("vqserver.login", session.vqserverLogin);
    tmpl.set("vqserver.loggedIn", 1);
  } else {
    tmpl.set("vqserver.loggedIn", 0);
  }
}

}  // namespace Web
