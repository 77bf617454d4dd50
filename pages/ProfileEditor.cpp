/*
 * Serves the user profile page. confVQProfiles checks the login and whether profiles may be used,
 * and may delete a profile or save one group of rules. It then reads the profile again and builds
 * the page from it. A save runs plannedRules, which compares the old_* lists that buildPage wrote
 * into the previous page with the posted changes. Next, sendRules checks every rule before sending
 * any, and report shows the outcome. The request context carries enableShowingProfilesPage from
 * profilesUnavailable to the final SHOWPROFILESENABLED.
 */
#include "pages/ProfileEditor.h"

#include <array>

#include "commands/ServerOperation.h"
#include "pages/PageParameters.h"
#include "pages/ProfileReader.h"
#include "pages/ProfileRuleChanges.h"
#include "pages/WorkingServer.h"
#include "startup/RequestValues.h"
#include "startup/VIVerezidLog.h"
#include "web/OperationMessages.h"
#include "web/RequestContext.h"

namespace Actions {
namespace {

using Pages::RuleChange;

// The name sent for the system profile. An empty or system user name is mapped to it, and
// rulesInForce reads it under "VQ system".
constexpr const char* kSystemProfile = "__system__";
// The ProfileChange message that marks a failed rule command; sendRules compares against it.
constexpr const char* kFailed = "Operation Failed";

// The choices of the bandwidth menu.
constexpr const char* kBandwidths[] = {"unlimited", "16k", "32k", "64k", "128k", "256k", "512k", "1m", "2m", "10m"};

void log(const std::string& text) { VIVerezidLog::log(text, "PROFILES", "Actions"); }

// The profile's lists as the server has them now (positions of
// Pages::ProfilePosition); all empty when it lists no rule or refuses.
std::array<std::string, 9> rulesInForce(VQServerData& server, const std::string& user) {
  const ServerOperation::Outcome listing = server.get_user_profiles(user);
  // A refused listing is logged and read as nine empty lists, so a save then compares against no
  // rules in force.
  if (listing.failed()) {
    log("the rules of '" + user + "' could not be read: " + listing.serverLines());
    return {};
  }
  return Pages::readProfileRules(listing.reply, user == kSystemProfile ? "VQ system" : user);
}

std::string text(const Main::ParameterMap& parameters, const char* name) {
  return Pages::parameterText(parameters, name);
}

// The rules a save of group sends, in the order sessions, script,
// services, nodes, features.
std::vector<RuleChange> plannedRules(VQServerData& server, const std::string& user,
                                     const Main::ParameterMap& parameters, const std::string& group) {
  const auto saves = [&](const char* name) { return group == "all" || group == name; };
  std::vector<RuleChange> rules;
  const auto add = [&rules](std::vector<RuleChange> more) { rules.insert(rules.end(), more.begin(), more.end()); };
  std::array<std::string, 9> inForce;
  // The server is asked only when the script or features group is saved. Otherwise every entry
  // stays empty and deniedFeatures comes from an empty string.
  if (saves("script") || saves("features")) inForce = rulesInForce(server, user);
  const std::vector<std::string> deniedFeatures = Pages::commaNames(inForce[Pages::kDeniedFeatures]);

  // Sessions, services and nodes are flips: the posted names move between the old allowed and
  // denied lists the page was built with.
  if (saves("sessions"))
    add(Pages::flips("session", text(parameters, "old_allowed_sessions"), text(parameters, "old_denied_sessions"),
                     text(parameters, "sessionsToModify")));
  if (saves("script")) {
    if (auto script = Pages::scriptChange(Pages::parameter(parameters, "scriptToModify"),
                                          inForce[Pages::kDefaultScript]))
      rules.push_back(*script);
  }
  if (saves("services"))
    add(Pages::flips("service", text(parameters, "old_allowed_services"), text(parameters, "old_denied_services"),
                     text(parameters, "servicesToModify")));
  if (saves("nodes"))
    add(Pages::flips("node", text(parameters, "old_allowed_nodes"), text(parameters, "old_denied_nodes"),
                     text(parameters, "nodesToModify"), true));
  if (saves("features")) {
    // Bandwidth and clipboard are each compared with the value in force among the denied features.
    // A rule is added only when the helper returns one.
    if (auto bandwidth = Pages::bandwidthChange(Pages::parameter(parameters, "bandwidthModifiedValue"),
                                                Pages::bandwidthOf(deniedFeatures)))
      rules.push_back(*bandwidth);
    if (auto wanted = Pages::clipboardChoice(text(parameters, "featuresToModify")))
      add(Pages::clipboardChanges(Pages::clipboardOf(deniedFeatures), *wanted));
  }
  return rules;
}

VQServerData::ProfileChange addRule(VQServerData& server, const std::string& user, const RuleChange& rule) {
  // A session rule named "unix-script" goes to the script command with "apply". Any kind other
  // than session, service or node falls through to the feature command.
  if (rule.kind == "session" && rule.name == "unix-script")
    return server.set_user_profiles_script("ruleadd", user, rule.value, "apply");
  if (rule.kind == "session") return server.set_user_profiles_session("ruleadd", user, rule.name, rule.value);
  if (rule.kind == "service") return server.set_user_profiles_service("ruleadd", user, rule.name, rule.value);
  if (rule.kind == "node") return server.set_user_profiles_node("ruleadd", user, rule.name, rule.value);
  return server.set_user_profiles_feature("ruleadd", user, rule.name, rule.value);
}

// The outcome of a run of rule commands.
struct Outcome {
  // The message shown: the latest success's message, or kFailed once any command failed.
  std::string message;
  // The error text of every failed command, each ending in a newline.
  std::string errors;
};

// Sends rules, once every one of them can be sent.
Outcome sendRules(VQServerData& server, const std::string& user, const std::vector<RuleChange>& rules) {
  // First pass: every rule is checked before any is sent. The first refusal ends the save with a
  // key naming that rule, such as "operation.line.too.long-- separator --" followed by the rule
  // name.
  for (const RuleChange& rule : rules) {
    const ServerOperation::Refusal why = VQServerData::ruleRefusal(user, rule.kind, rule.name, rule.value);
    if (why == ServerOperation::Refusal::LineTooLong) return {"operation.line.too.long-- separator --" + rule.name, ""};
    if (why != ServerOperation::Refusal::None)
      return {"modify.configuration.value.invalid-- separator --" + rule.name, ""};
  }
  // An empty rule list leaves "Operation Completed" with no errors.
  Outcome outcome{"Operation Completed", ""};
  bool failed = false;
  for (const RuleChange& rule : rules) {
    VQServerData::ProfileChange change = addRule(server, user, rule);
    // Successes keep updating the message until a failure; after that it stays kFailed. Example:
    // rules A ok, B failed, C ok end with "Operation Failed" and only B's error text.
    if (change.message != kFailed) {
      if (!failed) outcome.message = change.message;
      continue;
    }
    failed = true;
    outcome.message = kFailed;
    outcome.errors += change.errorText;
    // The newline keeps each failure's text on its own line when several commands fail.
    if (!outcome.errors.empty() && !outcome.errors.ends_with('\n')) outcome.errors += '\n';
  }
  return outcome;
}

// The outcome, and the server's words about every failure as the page
// shows reply lines.
void report(Web::PageTemplate& tmpl, const Outcome& outcome) {
  // Reply lines are shown only when some command failed.
  if (!outcome.errors.empty()) tmpl.set("SERVEROPERATIONMESSAGE", get_server_operation_message(outcome.errors));
  Pages::setMessage(tmpl, "OPERATIONMESSAGE", outcome.message);
}

// Why no rule may be sent to this server, set on the page; false when they
// may.
bool profilesUnavailable(VQServerData& server, Web::PageTemplate& tmpl) {
  // A version one server gets the "not enabled" message and "0", then still falls through to the
  // switch check. A non-empty profiles switch returns versionOne, and an empty one shows the
  // warning page. So version one is unavailable either way.
  Web::RequestContext& request = Web::RequestContext::current();
  const bool versionOne = Pages::isVersionOne();
  if (versionOne) {
    Pages::setMessage(tmpl, "OPERATIONMESSAGE", "restrictions.not.enabled.on.server");
    request.enableShowingProfilesPage = "0";
  }
  if (!Pages::profilesSwitch(server).empty()) return versionOne;
  const std::string version = RequestValues::current().serverVersion.value_or("");
  // Versions "1" and "2" are told profiles are unsupported; any other version, or none, is told
  // that profiles are not enabled.
  tmpl.set("ERRORMESSAGE", version == "1" || version == "2" ? "Profiles are not supported from this server."
                                                            : "Profiles are not enabled on this server.");
  tmpl.set("PAGEFOCUS", "profiles");
  tmpl.set("SHOWWARNINGPAGE", "1");
  request.enableShowingProfilesPage = "disabled";
  return true;
}

Web::TemplateLoop rowsOf(const std::vector<std::string>& names, const char* field, bool nodes = false) {
  Web::TemplateLoop rows;
  // Each name is a copy, so rewriting the slash leaves the caller's list intact.
  for (std::string name : names) {
    // A node with a port shows as host:port.
    const std::size_t slash = name.rfind('/');
    // Only a slash followed by digits alone is rewritten: "host/8080" shows as "host:8080", while
    // "a/b" and "host/" stay as they are.
    if (nodes && slash != std::string::npos && slash + 1 < name.size() &&
        name.find_first_not_of("0123456789", slash + 1) == std::string::npos)
      name[slash] = ':';
    Web::TemplateValues row;
    row.set(field, name);
    rows.push_back(std::move(row));
  }
  return rows;
}

// One group of the page: where its lists stand in a profile read, its
// loops and the old-list variables a save reads back.
struct PageGroup {
  // Indexes into the nine lists of a profile read.
  Pages::ProfilePosition allowed, denied;
  const char* allowedLoop;
  const char* allowedField;
  const char* deniedLoop;
  const char* deniedField;
  // Null for features, whose old values come from the clipboard state instead.
  const char* oldAllowed;
  const char* oldDenied;
};

// The order matters: in buildPage, entry g takes its everything-allowed list from everything[g],
// in the order hosts, sessions, services, features.
constexpr PageGroup kPageGroups[] = {
    {Pages::kAllowedNodes, Pages::kDeniedNodes, "NODE_AL", "allowed_nodes", "NODE_DEN", "denied_nodes",
     "old_allowed_nodes", "old_denied_nodes"},
    {Pages::kAllowedSessions, Pages::kDeniedSessions, "SESS_AL", "allowed_sessions", "SESS_DEN", "denied_sessions",
     "old_allowed_sessions", "old_denied_sessions"},
    {Pages::kAllowedServices, Pages::kDeniedServices, "SERV_AL", "allowed_services", "SERV_DEN", "denied_services",
     "old_allowed_services", "old_denied_services"},
    {Pages::kAllowedFeatures, Pages::kDeniedFeatures, "FEAT_AL", "allowed_features", "FEAT_DEN", "denied_features",
     nullptr, nullptr},
};

// The page from a profile read (none: everything possible is allowed).
void buildPage(Web::PageTemplate& tmpl, const std::vector<std::string>& read) {
  const Web::RequestContext& request = Web::RequestContext::current();
  std::array<std::vector<std::string>, 9> lists;
  if (!read.empty())
    for (std::size_t i = 0; i < lists.size() && i < read.size(); ++i) lists[i] = Pages::commaNames(read[i]);
  const std::string everything[] = {request.availableHostList, ALL_POSSIBLE_SESSIONS_LIST,
                                    ALL_POSSIBLE_SERVICES_LIST, ALL_POSSIBLE_FEATURES_LIST};
  for (std::size_t g = 0; g < std::size(kPageGroups); ++g) {
    const PageGroup& group = kPageGroups[g];
    std::vector<std::string>& allowed = lists[group.allowed];
    const std::vector<std::string>& denied = lists[group.denied];
    // A group with neither list gets every name of its everything entry as allowed. Because
    // allowed refers into lists, the old_allowed value carries those names too.
    if (allowed.empty() && denied.empty()) allowed = Pages::commaNames(everything[g]);
    const bool nodes = group.allowed == Pages::kAllowedNodes;
    tmpl.setLoop(group.allowedLoop, rowsOf(allowed, group.allowedField, nodes));
    tmpl.setLoop(group.deniedLoop, rowsOf(denied, group.deniedField, nodes));
    // A save flips names between the lists the page shows.
    if (group.oldAllowed) {
      tmpl.set(group.oldAllowed, TextFields::join(allowed, ","));
      tmpl.set(group.oldDenied, TextFields::join(denied, ","));
    }
  }

  // The clipboard state names a template variable that is set to "1". The old features values hold
  // that state and whichever of the four names remain.
  const std::string state = Pages::clipboardState(Pages::clipboardOf(lists[Pages::kDeniedFeatures]));
  tmpl.set(state, "1");
  std::vector<std::string> others = {"server", "client", "none", "both"};
  std::erase(others, state);
  tmpl.set("old_allowed_features", state);
  tmpl.set("old_denied_features", TextFields::join(others, ","));
  tmpl.set("CLIPBOARD_FEATURE", "clipboard");

  const std::string bandwidth = Pages::bandwidthOf(lists[Pages::kDeniedFeatures]);
  const std::string shown = bandwidth == "0" ? "unlimited" : bandwidth;
  Web::TemplateLoop options;
  bool offered = false;
  for (const char* choice : kBandwidths) {
    Web::TemplateValues row;
    row.set("bandwidthValue", choice);
    row.set("bandwidthSelected", shown == choice ? 1 : 0);
    offered = offered || shown == choice;
    options.push_back(std::move(row));
  }
  // A bandwidth in force but not in the menu, such as "300k", is appended as one more option,
  // already selected.
  if (!offered) {
    Web::TemplateValues row;
    row.set("bandwidthValue", shown);
    row.set("bandwidthSelected", 1);
    options.push_back(std::move(row));
  }
  tmpl.setLoop("BANDWIDTH_OPTIONS", std::move(options));
  tmpl.set("BANDWIDTH_FEATURE", "bandwidth");
  // Example: "64k" shows as "64kbps", and "0" shows as "unlimited".
  tmpl.set("bandwidth_feature_value", bandwidth == "0" ? "unlimited" : bandwidth + "bps");

  const std::string script = read.size() > Pages::kDefaultScript ? read[Pages::kDefaultScript] : "";
  // Both "" and "0" mean no default script; the path is then empty.
  const bool noScript = script.empty() || script == "0";
  tmpl.set("DEFAULT_SCRIPT", noScript ? "no script" : script);
  tmpl.set("DEFAULT_SCRIPT_PATH", noScript ? "" : script);
}

}  // namespace

void confVQProfiles(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                    const std::string& rest) {
  VQServerData* server = Pages::loggedInServer(session, tmpl, parameters, rest);
  if (!server) return;
  tmpl.set("CONFVQPROFILESFORM", "1");
  const bool unavailable = profilesUnavailable(*server, tmpl);

  const std::string name = text(parameters, "userName");
  std::string user = name;
  // An empty name and both system aliases address the system profile. PROFILES_USERNAME shows
  // currentUserName for the alias "VQSystemUserProfileName", and the system profile name for an
  // empty one.
  if (user.empty() || user == "VQSystemUserProfileName" || user == "VQ System") user = kSystemProfile;
  tmpl.set("PROFILES_USERNAME", name == "VQSystemUserProfileName" ? text(parameters, "currentUserName")
                                : name.empty()                     ? std::string(kSystemProfile)
                                                                   : name);
  if (user == kSystemProfile) tmpl.set("SYSTEM_PROFILE", "yes");

  const std::string operation = text(parameters, "op");
  // Changes are sent before the read below, so the page shows the profile after the delete or
  // save.
  if (!unavailable && operation == "delete") {
    const VQServerData::ProfileChange change = server->delete_user_profile("ruledel", user);
    report(tmpl, {change.message, change.errorText});
  } else if (!unavailable && operation == "confSave") {
    const std::string group = text(parameters, "Configuration_Group");
    log("confVQProfiles(): saving '" + group + "' of '" + user + "'");
    report(tmpl, sendRules(*server, user, plannedRules(*server, user, parameters, group)));
  }

  std::vector<std::string> read;
  // When unavailable, nothing is read and buildPage shows every possible name as allowed.
  if (!unavailable) read = Pages::readProfile(session, tmpl, parameters, Pages::RefusalShows::WarningPage).lists;
  buildPage(tmpl, read);
  const std::optional<std::string>& shown = Web::RequestContext::current().enableShowingProfilesPage;
  // Only the exact value "1" enables the page; "0", "disabled" or no value leave it off.
  tmpl.set("SHOWPROFILESENABLED", shown == "1" ? "1" : "0");
}

}  // namespace Actions
