// Profiles: the allow and deny rules of a user or of the system
// ("__system__", listed as "VQ system"). The system profile also answers
// to the names "VQ System" and "VQ system" in --user: no account can have
// a name with a blank, and the console's profile editor addresses the
// system profile by the first of them.
//   rulelist --user="U" | rulelist --system
//       the rule table (User, Class, Type, Value), or nothing but the
//       prompt when the profile holds no rule; refusals have the code 553
//   ruleadd --user="U" --session|--service|--node|--feature="NAME" --value="V"
//       adds or replaces one rule; refusals have the code 500
//   ruledel --user="U"
//       deletes every rule of the profile; refusals have the code 124
// All of them are administrators' work and need the profiles switched on
// ("EnableUserProfile").
#include <algorithm>

#include "standins/CommandFamilies.h"
#include "standins/CommandLine.h"
#include "standins/Session.h"
#include "standins/State.h"
#include "standins/Table.h"

namespace standin {
namespace {

const char* const kSystemProfile = "__system__";

// The profile that the name given in --user stands for.
std::string profileOwner(const std::string& name) {
  return name == "VQ System" || name == "VQ system" ? kSystemProfile : name;
}

bool profilesOn(const ServerFolder& folder) {
  for (const char* key : {"ENABLE_USER_PROFILE", "EnableUserProfile"}) {
    std::string value = configValue(folder, key);
    if (!value.empty() && value != "0") return true;
  }
  return false;
}

// Why the profile of user cannot be used, or "".
std::string profileFault(Session& session, const std::string& user) {
  if (!session.isAdmin()) return "permission denied: administrator level required";
  if (!profilesOn(session.folder())) return "user profiles are not enabled on this server";
  std::vector<User> users = load<User>(session.folder());
  if (user != kSystemProfile && !findBy(users, &User::name, user)) return "unknown user '" + user + "'";
  return "";
}

bool among(const std::string& name, std::initializer_list<const char*> names) {
  return std::find_if(names.begin(), names.end(), [&](const char* n) { return name == n; }) != names.end();
}

bool knownNode(const ServerFolder& folder, const std::string& name) {
  for (const Node& node : load<Node>(folder))
    if (node.name == name || node.host() == name) return true;
  return false;
}

// A number, optionally followed by "k" or "m" ("0" for no limit).
bool bandwidth(const std::string& value) {
  std::size_t digits = value.find_first_not_of("0123456789");
  if (value.empty() || digits == 0) return false;
  return digits == std::string::npos ||
         (digits + 1 == value.size() && (value[digits] == 'k' || value[digits] == 'm'));
}

// Why a rule cannot be added, or "".
std::string ruleFault(const ServerFolder& folder, const std::string& kind, const std::string& name,
                      const std::string& value) {
  bool yesNo = value == "yes" || value == "no";
  if (kind == "session" && name == "unix-script")
    return value.empty() || (value != "0" && value[0] != '/') ? "the script must be an absolute path" : "";
  if (kind == "session" && !among(name, {"windows", "vnc", "unix-shadow", "unix-application", "unix-kde",
                                         "unix-gnome", "unix-cde", "unix-console", "unix-desktop", "unix-xdm",
                                         "unix-default"}))
    return "unknown session type '" + name + "'";
  if (kind == "service" && !among(name, {"shares", "printers", "media"})) return "unknown service '" + name + "'";
  if (kind == "node" && !knownNode(folder, name)) return "unknown node '" + name + "'";
  if (kind == "feature" && name == "bandwidth")
    return bandwidth(value) ? "" : "the bandwidth must be a number, optionally followed by k or m";
  if (kind == "feature" && !among(name, {"server-clipboard", "client-clipboard"}))
    return "unknown feature '" + name + "'";
  return yesNo ? "" : "the value must be \"yes\" or \"no\"";
}

}  // namespace

std::string rulelist(Session& session, const std::string& line) {
  CommandLine command(line);
  if (std::string why = command.check({}, {"user"}, {"system"}); !why.empty()) return refusal(why, "553");
  if (command.has("user") == command.has("system")) return refusal("give either --user or --system", "553");
  std::string user = command.has("system") ? kSystemProfile : profileOwner(command.value("user"));
  if (std::string why = profileFault(session, user); !why.empty()) return refusal(why, "553");
  std::vector<std::vector<std::string>> rows;
  for (const Rule& rule : load<Rule>(session.folder()))
    if (rule.user == user) rows.push_back({user == kSystemProfile ? "VQ system" : user, rule.kind, rule.name, rule.value});
  if (rows.empty()) return kPrompt;
  return formatTable({"User", "Class", "Type", "Value"}, rows) + kPrompt;
}

std::string ruleadd(Session& session, const std::string& line) {
  CommandLine command(line);
  if (std::string why = command.check({"user", "value"}, {"session", "service", "node", "feature"}); !why.empty())
    return refusal(why);
  std::string kind;
  for (const char* k : {"session", "service", "node", "feature"})
    if (command.has(k)) kind = kind.empty() ? k : "several";
  if (kind.empty() || kind == "several") return refusal("give one of --session, --service, --node and --feature");
  std::string user = profileOwner(command.value("user")), name = command.value(kind), value = command.value("value");
  if (std::string why = profileFault(session, user); !why.empty()) return refusal(why);
  if (std::string why = ruleFault(session.folder(), kind, name, value); !why.empty()) return refusal(why);
  std::vector<Rule> rules = load<Rule>(session.folder());
  auto same = [&](const Rule& r) { return r.user == user && r.kind == kind && r.name == name; };
  auto found = std::find_if(rules.begin(), rules.end(), same);
  if (found != rules.end())
    found->value = value;
  else
    rules.push_back(Rule{user, kind, name, value});
  save(session.folder(), rules);
  return done("100", "Rule " + kind + " " + name + " set to " + value + " for " + user);
}

std::string ruledel(Session& session, const std::string& line) {
  CommandLine command(line);
  if (std::string why = command.check({"user"}); !why.empty()) return refusal(why, "124");
  std::string user = profileOwner(command.value("user"));
  if (std::string why = profileFault(session, user); !why.empty()) return refusal(why, "124");
  std::vector<Rule> rules = load<Rule>(session.folder());
  std::erase_if(rules, [&](const Rule& r) { return r.user == user; });
  save(session.folder(), rules);
  return done("100", "Profile of " + user + " deleted");
}

}  // namespace standin
