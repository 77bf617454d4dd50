#pragma once
// What a save of the profile rules editor sends: the rules that flip
// names between allowed and denied, and the clipboard, bandwidth and
// start-up script rules that differ from the profile in force. Each is
// one "ruleadd" of the profile's owner.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Pages {

// One rule: its kind ("session", "service", "node" or "feature"), its name
// and its value ("yes", "no", a bandwidth, or the start-up script's path,
// the session rule "unix-script", "0" for none).
struct RuleChange {
  std::string kind;
  std::string name;
  std::string value;
  bool operator==(const RuleChange&) const = default;
};

// The names of a comma list, without empty ones.
std::vector<std::string> commaNames(std::string_view list);

// The rules that flip the names of toModify: a name among oldAllowed is
// denied ("no"), a name among oldDenied allowed ("yes"); a name in both
// lists is only denied, one in neither sends nothing, and each name is
// taken once. The allowed ones come first, each part in the order of
// toModify. For nodes, a name "host:port" also matches "host/port" of the
// old lists; the rule names the node as toModify does.
std::vector<RuleChange> flips(const std::string& kind, std::string_view oldAllowed, std::string_view oldDenied,
                              std::string_view toModify, bool nodes = false);

// Which clipboards a profile allows.
struct Clipboard {
  bool server = true;
  bool client = true;
  bool operator==(const Clipboard&) const = default;
};

// The clipboards in force: each is allowed unless its feature
// ("server-clipboard", "client-clipboard") is among the denied features.
Clipboard clipboardOf(const std::vector<std::string>& deniedFeatures);
// "both", "server", "client" or "none".
std::string clipboardState(Clipboard clipboard);
// The clipboards of a choice "both", "server", "client" or "none" (a comma
// list of that one word); nothing for any other choice.
std::optional<Clipboard> clipboardChoice(std::string_view choice);
// The rules that turn inForce into wanted: the allowed first, the server's
// clipboard before the client's.
std::vector<RuleChange> clipboardChanges(Clipboard inForce, Clipboard wanted);

// The bandwidth limit in force: the value of the last "bandwidth/<value>"
// among the denied features, "0" (no limit) when there is none.
std::string bandwidthOf(const std::vector<std::string>& deniedFeatures);
// The bandwidth rule for a posted choice: "unlimited" is "0", any other
// true value is itself; nothing for no choice or the limit in force.
std::optional<RuleChange> bandwidthChange(const std::optional<std::string>& posted, const std::string& inForce);

// The start-up script rule for a posted path: the path, or "0" (no script)
// for an emptied field; nothing when no path was posted or it is the one
// in force ("" and "0" both mean none).
std::optional<RuleChange> scriptChange(const std::optional<std::string>& posted, const std::string& inForce);

}  // namespace Pages
