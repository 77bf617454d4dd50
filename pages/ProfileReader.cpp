/*
 * Turns a server's profile rule listing into the nine comma lists the profile pages use, and fills
 * the page variables for them. readProfile picks the profile name and stops for a
 * non-administrator. Otherwise it asks the server for the listing: a refusal is reported, an empty
 * listing gives everything allowed, and any other text goes to readProfileRules. That function
 * finds each line beginning with the profile's name, normalises it into colon-separated fields,
 * splits it with ruleOf and files it with classify. The request's host list and its profile-page
 * switch are set along the way.
 */
#include "pages/ProfileReader.h"

#include "commands/FailureText.h"
#include "commands/ServerOperation.h"
#include "pages/PageParameters.h"
#include "startup/VIVerezidLog.h"
#include "web/RequestContext.h"

namespace Pages {
namespace {

constexpr const char* kSystemProfile = "__system__";
constexpr std::string_view kBlanks = " \t\r\n\f\v";

// The piece of a rule line: leading blanks gone, its first two runs of
// blanks turned into ":", trailing blanks gone.
std::string normalised(std::string_view piece) {
  std::string text(piece);
  text.erase(0, text.find_first_not_of(kBlanks));
  text.erase(text.find_last_not_of(kBlanks) + 1);
  std::size_t at = 0;
  // Only two runs of blanks become ":", so anything after the value keeps its blanks; e.g. "
  // session  windows yes " becomes "session:windows:yes".
  for (int run = 0; run < 2; ++run) {
    std::size_t start = text.find_first_of(kBlanks, at);
    if (start == std::string::npos) break;
    std::size_t end = text.find_first_not_of(kBlanks, start);
    text.replace(start, end - start, ":");
    at = start + 1;
  }
  return text;
}

// One rule: its class, type, value and extra (a node rule's value after
// its port).
struct Rule {
  std::string kind, type, value, extra;
};

Rule ruleOf(const std::string& text) {
  Rule rule;
  std::string* fields[] = {&rule.kind, &rule.type, &rule.value, &rule.extra};
  std::size_t at = 0;
  // Stops after four fields or once past the end. A fourth field ends at the next colon and
  // anything after it is dropped; fields that are not reached stay empty.
  for (std::size_t i = 0; i < 4 && at <= text.size(); ++i) {
    std::size_t end = text.find(':', at);
    if (end == std::string::npos) end = text.size();
    *fields[i] = text.substr(at, end - at);
    // A start-up script's path is read whole, colons and all.
    if (i == 2 && rule.kind.find("session") != std::string::npos && rule.type == "unix-script") {
      rule.value = text.substr(at);
      break;
    }
    at = end + 1;
  }
  return rule;
}

bool mentionsAKind(std::string_view piece) {
  for (std::string_view kind : {"node", "session", "service", "feature"})
    if (piece.find(kind) != std::string_view::npos) return true;
  return false;
}

void addTo(std::string& list, const std::string& name) { list += name + ","; }

void classify(const Rule& rule, std::array<std::string, 9>& lists) {
  const auto has = [&](const char* kind) { return rule.kind.find(kind) != std::string::npos; };
  // Kinds are tested by substring in this order, so a kind holding "node" is a node rule whatever
  // else it holds.
  if (has("node")) {
    // A node rule with a fourth field is host:port:value and is listed as "host/port"; e.g.
    // "node:h1:22:yes" adds "h1/22" to the allowed nodes.
    if (!rule.extra.empty())
      addTo(lists[rule.extra == "yes" ? kAllowedNodes : kDeniedNodes], rule.type + "/" + rule.value);
    else
      addTo(lists[rule.value == "yes" ? kAllowedNodes : kDeniedNodes], rule.type);
  } else if (has("feature")) {
    // An allowed bandwidth adds nothing. A denied one is kept as "bandwidth/<value>" among the
    // denied features, where bandwidthOf reads the limit back.
    if (rule.value == "yes" || rule.value == "0k") {
      if (rule.type != "bandwidth") addTo(lists[kAllowedFeatures], rule.type);
    } else {
      addTo(lists[kDeniedFeatures], rule.type == "bandwidth" ? "bandwidth/" + rule.value : rule.type);
    }
  } else if (has("session") && rule.type != "unix-script") {
    addTo(lists[rule.value == "yes" ? kAllowedSessions : kDeniedSessions], rule.type);
  } else if (has("service")) {
    addTo(lists[rule.value == "yes" ? kAllowedServices : kDeniedServices], rule.type);
  } else if (has("session")) {
    // Each script rule replaces the one before, so the last one read is the default; its comma is
    // stripped with the others.
    lists[kDefaultScript] = rule.value + ",";
  }
}

void setWarning(Web::PageTemplate& tmpl, const std::string& text) {
  tmpl.set("ERRORMESSAGE", text);
  tmpl.set("PAGEFOCUS", "profiles");
  tmpl.set("SHOWWARNINGPAGE", "1");
}

// Why the server gave no listing, in its own words where it has some.
std::string refusalOf(const ServerOperation::Outcome& listing) {
  if (listing.refused == ServerOperation::Refusal::InvalidValue)
    return "The user name holds a character that cannot be sent to the server.";
  if (listing.refused == ServerOperation::Refusal::LineTooLong) return "The user name is too long.";
  std::string words = ServerOperation::firstFailureWords(listing.reply);
  if (words.empty()) words = listing.stoppedAt;
  return words.empty() ? "The server did not list the profile rules." : words;
}

}  // namespace

std::array<std::string, 9> readProfileRules(std::string_view listing, std::string_view profileName) {
  std::array<std::string, 9> lists;
  const std::string marker = "\n" + std::string(profileName);
  // A rule begins at a line whose first word is the profile's name; it
  // ends with its line.
  for (std::size_t at = listing.find(marker); at != std::string_view::npos; at = listing.find(marker, at + 1)) {
    const std::size_t start = at + marker.size();
    // The name must be followed by a blank, so profile "al" does not take the lines of "alice". A
    // name at the very end gives an empty piece, which mentions no kind.
    if (start < listing.size() && listing[start] != ' ' && listing[start] != '\t') continue;
    std::size_t end = listing.find('\n', start);
    const std::string_view piece = listing.substr(start, end == std::string_view::npos ? end : end - start);
    if (mentionsAKind(piece)) classify(ruleOf(normalised(piece)), lists);
  }
  // Each add leaves a trailing comma, and one is taken off each list.
  for (std::string& list : lists)
    if (list.ends_with(',')) list.pop_back();
  return lists;
}

ProfileRead readProfile(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                        RefusalShows refusalShows) {
  VQServerData& server = Actions::getVQServerData(session);
  std::string user = parameterText(parameters, "userName");
  if (user.empty() || user == "VQSystemUserProfileName" || user == "VQ System") user = kSystemProfile;

  const int administrator = server.isAdmin();
  tmpl.set("USERISADMIN", administrator);
  Web::RequestContext& request = Web::RequestContext::current();
  // Cleared first, so a non-administrator's page is left with no host list.
  request.availableHostList.clear();
  if (!administrator) {
    setWarning(tmpl, "Only administrators can access this information");
    request.enableShowingProfilesPage = "0";
    return {};
  }
  // A switch already "disabled" becomes "0"; any other value, set or not, becomes "1".
  request.enableShowingProfilesPage = request.enableShowingProfilesPage == "disabled" ? "0" : "1";
  request.availableHostList = server.get_available_host_list();

  const ServerOperation::Outcome listing = server.get_user_profiles(user);
  VIVerezidLog::log("the rules of profile '" + user + "': " + listing.reply, "PROFILES", "Actions");
  if (listing.failed()) {
    ProfileRead refused{{}, refusalOf(listing)};
    request.enableShowingProfilesPage = "0";
    // The caller learns of the refusal from the result either way; only WarningPage also sets the
    // warning variables.
    if (refusalShows == RefusalShows::WarningPage) setWarning(tmpl, refused.refusal);
    return refused;
  }
  const std::string flag = std::to_string(administrator);
  // An empty reply or "0" means the profile has no rules: everything is allowed, nothing is
  // denied, the script is empty, and the old-list variables are not set.
  if (listing.reply.empty() || listing.reply == "0") {
    std::vector<std::string> everything(kProfilePositions);
    everything[kAllowedNodes] = request.availableHostList;
    everything[kAllowedSessions] = Actions::ALL_POSSIBLE_SESSIONS_LIST;
    everything[kAllowedServices] = Actions::ALL_POSSIBLE_SERVICES_LIST;
    everything[kAllowedFeatures] = Actions::ALL_POSSIBLE_FEATURES_LIST;
    everything[kAdministrator] = flag;
    return {everything, ""};
  }

  // The system profile is sent as kSystemProfile, but its rules carry the name "VQ system" in the
  // listing.
  const std::array<std::string, 9> lists = readProfileRules(listing.reply, user == kSystemProfile ? "VQ system" : user);
  const std::pair<const char*, ProfilePosition> oldLists[] = {
      {"old_allowed_sessions", kAllowedSessions}, {"old_denied_sessions", kDeniedSessions},
      {"old_allowed_services", kAllowedServices}, {"old_denied_services", kDeniedServices},
      {"old_allowed_nodes", kAllowedNodes},       {"old_denied_nodes", kDeniedNodes},
      {"old_allowed_feats", kAllowedFeatures},    {"old_denied_feats", kDeniedFeatures},
  };
  // The page carries these eight lists so that a save can tell which way each name flips; the
  // default script has no such variable.
  for (const auto& [name, position] : oldLists) tmpl.set(name, lists[position]);
  std::vector<std::string> read(lists.begin(), lists.end());
  read.push_back(flag);
  return {read, ""};
}

}  // namespace Pages

namespace Actions {

void showProfiles(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                  const std::string&) {
  // The result is dropped; the page uses only what readProfile set on the template and the
  // request.
  Pages::readProfile(session, tmpl, parameters, Pages::RefusalShows::WarningPage);
}

}  // namespace Actions
