// Configuration: the server's keys with style, default, value and
// description, and the nodes' keys with value and description.
//   configure --action="listkeys"                 308, table Key Style Default
//   configure --action="listkeyvalues"            308, table Key Value
//   configure --action="listkeydescriptions"      308, table Key Description
//   configure --action="getdefaultkeyvalue" --key="K"
//                                                 308, table Key Value, one row
//                                                 (none for a key without a
//                                                 default)
//   configure --action="nodelistkeyvalues"        308, table Key Value
//   configure --action="nodelistkeydescriptions"  308, table Key Description
//   configure --action="setkeyvalue" --key="K" --value="V"
//                                                 100 when set
// Setting is administrators' work; read-only keys and values their style
// does not allow (see valueFault) are refused. A version 1 server knows
// neither default values nor the nodes' keys.
#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "standins/CommandFamilies.h"
#include "standins/CommandLine.h"
#include "standins/Session.h"
#include "standins/State.h"
#include "standins/Table.h"

namespace standin {
namespace {

// The default of a key that has none.
const char* const kNoDefault = "(none)";

// A style "name(a, 'b', ...)": its name and its arguments without blanks
// and quotes around them.
struct Style {
  // The text before "(", or the whole text when there is no "(".
  std::string name;
  // Each argument is trimmed of blanks, and a quote is removed only when the same quote closes it.
  std::vector<std::string> args;
};

// Without "(" the whole text is the name; a missing ")" makes the rest the list. "list('a',
// \"b\")" gives name list and args a and b, and "string()" gives no args, since an empty list
// yields no item.
Style parseStyle(const std::string& text) {
  std::size_t open = text.find('(');
  if (open == std::string::npos) return {text, {}};
  std::size_t close = text.find(')', open);
  std::istringstream list(text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1));
  Style style{text.substr(0, open), {}};
  for (std::string item; std::getline(list, item, ',');) {
    // An item of blanks only becomes empty here, and the next erase then removes nothing.
    item.erase(0, item.find_first_not_of(' '));
    item.erase(item.find_last_not_of(' ') + 1);
    if (item.size() >= 2 && (item[0] == '\'' || item[0] == '"') && item.back() == item[0])
      item = item.substr(1, item.size() - 2);
    style.args.push_back(item);
  }
  return style;
}

// An optional leading "-" followed by at least one digit; "", "-" alone, "+" and blanks fail.
bool integer(const std::string& value) {
  std::size_t start = value.rfind('-', 0) == 0 ? 1 : 0;
  return value.size() > start && value.find_first_not_of("0123456789", start) == std::string::npos;
}

// bounds[0] is the lower and bounds[1] the upper limit, both inclusive, and a missing or empty
// bound sets no limit. With bounds 1 and 10, "10" fits and "12" does not.
bool within(const std::string& value, const std::vector<std::string>& bounds) {
  long number = std::atol(value.c_str());
  return (bounds.empty() || bounds[0].empty() || number >= std::atol(bounds[0].c_str())) &&
         (bounds.size() < 2 || bounds[1].empty() || number <= std::atol(bounds[1].c_str()));
}

// value is a comma list of names, each of which must be a known user or "all". Unless several is
// set, more than one name fails even when all are known.
bool knownUsers(const ServerFolder& folder, const std::string& value, bool several) {
  std::vector<User> users = load<User>(folder);
  std::istringstream list(value);
  int count = 0;
  for (std::string name; std::getline(list, name, ',');) {
    ++count;
    if (name != "all" && !findBy(users, &User::name, name)) return false;
  }
  return several || count <= 1;
}

// Why value does not suit the style of key, or "".
std::string valueFault(const ServerFolder& folder, const ConfigKey& key, const std::string& value) {
  Style style = parseStyle(key.style);
  const std::vector<std::string>& a = style.args;
  // Stays true for style names no branch below knows, so such styles accept any value.
  bool fits = true;
  // Read-only keys refuse every value, their own default included.
  if (style.name == "readonly") return "key '" + key.name + "' is read-only";
  // A value equal to the key's default fits whatever its style, unless that default is the
  // "(none)" marker.
  if (value == key.defaultValue && value != kNoDefault) return "";
  // The args are the minimal and maximal length, and a third arg "empty" lets "" through despite
  // the minimum; with fewer than two args any string fits. For "string(1, 8)", "abc" fits while ""
  // and a ten-character value do not.
  if (style.name.empty() || style.name == "string") {
    fits = a.size() < 2 || (value.empty() && a.size() > 2 && a[2] == "empty") ||
           within(std::to_string(value.size()), a);
  } else if (style.name == "integer" || style.name == "number") {
    // Both names require a plain integer within the optional bounds.
    fits = integer(value) && within(value, a);
  } else if (style.name == "list") {
    // The args are the whole set of allowed values, compared exactly.
    fits = std::find(a.begin(), a.end(), value) != a.end();
  } else if (style.name == "truefalse" || style.name == "yesno" || style.name == "enabledisable") {
    std::string on = style.name == "truefalse" ? "true" : style.name == "yesno" ? "yes" : "enable";
    std::string off = style.name == "truefalse" ? "false" : style.name == "yesno" ? "no" : "disable";
    // 1 and 0 fit all three styles, besides the style's own pair of words such as "yes" and "no".
    fits = value == "1" || value == "0" || value == on || value == off;
  } else if (style.name == "path") {
    // Only a value starting with "/" fits, or "" when the first arg is "empty".
    fits = value.rfind('/', 0) == 0 || (value.empty() && !a.empty() && a[0] == "empty");
  } else if (style.name == "vquser" || style.name == "vqusers") {
    fits = knownUsers(folder, value, style.name == "vqusers");
  }
  return fits ? "" : "value '" + value + "' does not suit the style " + key.style + " of key '" + key.name + "'";
}

// Every listing shares the 308 line before the table and ends with the prompt so the session goes
// on.
std::string table(const std::vector<std::string>& headings, const std::vector<std::vector<std::string>>& rows) {
  return replyLine("308", "Configuration follows") + formatTable(headings, rows) + kPrompt;
}

// Refusals come in this order: not an administrator, unknown key, unsuitable value. The whole key
// list is loaded and saved back with the one value changed.
std::string setKey(Session& session, const CommandLine& command) {
  if (!session.isAdmin()) return refusal("permission denied: administrator level required");
  std::string name = command.value("key"), value = command.value("value");
  std::vector<ConfigKey> keys = load<ConfigKey>(session.folder());
  ConfigKey* key = findBy(keys, &ConfigKey::name, name);
  if (!key) return refusal("unknown key '" + name + "'");
  if (std::string why = valueFault(session.folder(), *key, value); !why.empty()) return refusal(why);
  key->value = value;
  save(session.folder(), keys);
  return done("100", "Key " + name + " set to '" + value + "'");
}

}  // namespace

// Checks the options the action allows, lets a version 1 folder refuse the actions it lacks, then
// hands setting to setKey and builds each listing from the stored keys.
std::string configure(Session& session, const std::string& line) {
  CommandLine command(line);
  std::string action = command.value("action");
  // Only these two actions take --key, and only setkeyvalue takes --value; every other action, an
  // unknown one included, must carry --action alone.
  bool withKey = action == "getdefaultkeyvalue" || action == "setkeyvalue";
  std::string why = action == "setkeyvalue" ? command.check({"action", "key", "value"})
                    : withKey               ? command.check({"action", "key"})
                                            : command.check({"action"});
  if (!why.empty()) return refusal(why);
  // Every action starting with "node" counts, unknown ones too, so a version 1 server answers them
  // all with the same refusal.
  if (session.folder().isVersionOne() && (action == "getdefaultkeyvalue" || action.rfind("node", 0) == 0))
    return refusal("unknown action '" + action + "'");
  if (action == "setkeyvalue") return setKey(session, command);
  std::vector<std::vector<std::string>> rows;
  // Node keys have no style or default; the second cell is the value or the description, chosen by
  // the action.
  if (action.rfind("node", 0) == 0) {
    for (const NodeConfigKey& k : load<NodeConfigKey>(session.folder()))
      rows.push_back({k.name, action == "nodelistkeyvalues" ? k.value : k.description});
    if (action == "nodelistkeyvalues") return table({"Key", "Value"}, rows);
    if (action == "nodelistkeydescriptions") return table({"Key", "Description"}, rows);
    return refusal("unknown action '" + action + "'");
  }
  // One pass over the keys serves every listing; an unknown action collects no rows and is refused
  // at the end.
  for (const ConfigKey& k : load<ConfigKey>(session.folder())) {
    const bool hasDefault = k.defaultValue != kNoDefault;
    // The "(none)" marker shows as an empty Default cell.
    if (action == "listkeys") rows.push_back({k.name, k.style, hasDefault ? k.defaultValue : ""});
    if (action == "listkeyvalues") rows.push_back({k.name, k.value});
    if (action == "listkeydescriptions") rows.push_back({k.name, k.description});
    if (action == "getdefaultkeyvalue" && k.name == command.value("key")) {
      // A matching key without a default ends the search at once with a table of no rows.
      if (!hasDefault) return table({"Key", "Value"}, {});
      rows.push_back({k.name, k.defaultValue});
    }
  }
  if (action == "listkeys") return table({"Key", "Style", "Default"}, rows);
  if (action == "listkeyvalues") return table({"Key", "Value"}, rows);
  if (action == "listkeydescriptions") return table({"Key", "Description"}, rows);
  if (action == "getdefaultkeyvalue")
    return rows.empty() ? refusal("unknown key '" + command.value("key") + "'") : table({"Key", "Value"}, rows);
  return refusal("unknown action '" + action + "'");
}

}  // namespace standin
