/*
 * Works out the rules that a save of the profile editor sends, each one a RuleChange of kind, name
 * and value. flips compares the posted names with the old allowed and denied lists. The clipboard,
 * bandwidth and script functions read the state in force from the denied features, and each
 * returns a change only when the posted choice differs from it. commaNames is the splitter they
 * share.
 */
#include "pages/ProfileRuleChanges.h"

#include <algorithm>
#include <set>

#include "startup/TextFields.h"

namespace Pages {
namespace {

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A node "host:port" of the page as the old lists write it, "host/port".
std::string slashed(std::string name) {
  if (std::size_t colon = name.find(':'); colon != std::string::npos) name[colon] = '/';
  return name;
}

bool noScript(const std::string& path) { return path.empty() || path == "0"; }

}  // namespace

std::vector<std::string> commaNames(std::string_view list) {
  std::vector<std::string> names;
  // Empty names are dropped: "a,,b," gives a and b.
  for (std::string& name : TextFields::split(list, ','))
    if (!name.empty()) names.push_back(std::move(name));
  return names;
}

std::vector<RuleChange> flips(const std::string& kind, std::string_view oldAllowed, std::string_view oldDenied,
                              std::string_view toModify, bool nodes) {
  const std::vector<std::string> allowed = commaNames(oldAllowed), denied = commaNames(oldDenied);
  const std::vector<std::string> wanted = commaNames(toModify);
  const auto among = [&](const std::vector<std::string>& list, const std::string& name) {
    return contains(list, name) || (nodes && contains(list, slashed(name)));
  };
  std::set<std::string> taken;
  std::vector<RuleChange> toDeny, toAllow;
  // Denials are taken first, so a name in both old lists is only denied, and taken drops repeats.
  // E.g. allowed "a,b", denied "c" and toModify "c,a,a,d" give c yes, then a no; d sends nothing.
  for (const std::string& name : wanted)
    if (among(allowed, name) && taken.insert(name).second) toDeny.push_back({kind, name, "no"});
  for (const std::string& name : wanted)
    if (among(denied, name) && taken.insert(name).second) toAllow.push_back({kind, name, "yes"});
  toAllow.insert(toAllow.end(), toDeny.begin(), toDeny.end());
  return toAllow;
}

Clipboard clipboardOf(const std::vector<std::string>& deniedFeatures) {
  return {!contains(deniedFeatures, "server-clipboard"), !contains(deniedFeatures, "client-clipboard")};
}

std::string clipboardState(Clipboard clipboard) {
  if (clipboard.server && clipboard.client) return "both";
  if (clipboard.server) return "server";
  if (clipboard.client) return "client";
  return "none";
}

std::optional<Clipboard> clipboardChoice(std::string_view choice) {
  const std::vector<std::string> names = commaNames(choice);
  // Exactly one name is accepted: "server," passes, "server,client" does not.
  if (names.size() != 1) return std::nullopt;
  for (Clipboard clipboard : {Clipboard{true, true}, Clipboard{true, false}, Clipboard{false, true}, Clipboard{false, false}})
    if (names.front() == clipboardState(clipboard)) return clipboard;
  return std::nullopt;
}

std::vector<RuleChange> clipboardChanges(Clipboard inForce, Clipboard wanted) {
  std::vector<RuleChange> changes;
  // Allows are made in the first pass and denials in the second. Going from server-only to
  // client-only gives client-clipboard yes, then server-clipboard no.
  for (bool allow : {true, false}) {
    if (inForce.server != wanted.server && wanted.server == allow)
      changes.push_back({"feature", "server-clipboard", allow ? "yes" : "no"});
    if (inForce.client != wanted.client && wanted.client == allow)
      changes.push_back({"feature", "client-clipboard", allow ? "yes" : "no"});
  }
  return changes;
}

std::string bandwidthOf(const std::vector<std::string>& deniedFeatures) {
  std::string value = "0";
  for (const std::string& feature : deniedFeatures)
    if (feature.starts_with("bandwidth/")) value = feature.substr(feature.find('/') + 1);
  return value;
}

std::optional<RuleChange> bandwidthChange(const std::optional<std::string>& posted, const std::string& inForce) {
  // Only a text that TextFields::isTrue accepts counts as a choice. "unlimited" then compares as
  // "0", so it sends nothing when no limit is in force.
  if (!TextFields::isTrue(posted)) return std::nullopt;
  const std::string value = *posted == "unlimited" ? "0" : *posted;
  if (value == inForce) return std::nullopt;
  return RuleChange{"feature", "bandwidth", value};
}

std::optional<RuleChange> scriptChange(const std::optional<std::string>& posted, const std::string& inForce) {
  if (!posted) return std::nullopt;
  // An emptied field sends nothing while no script is in force; with "/x" in force it sends "0".
  if (noScript(*posted) ? noScript(inForce) : *posted == inForce) return std::nullopt;
  return RuleChange{"session", "unix-script", noScript(*posted) ? "0" : *posted};
}

}  // namespace Pages
