/*
 * Holds the fixed group tables of the configuration pages and matches a key's description to its
 * group. groupNamed looks a group up by name, and groupOf strips a group prefix from a
 * description, falling back to General, which both tables contain.
 */
#include "pages/ConfigurationGroups.h"

namespace Pages {
namespace {

constexpr ConfigurationGroup kGeneral{"General", "icon_confGeneral.gif",
                                      "Set general configuration of VQ server, e.g. authentication type", "", ""};
constexpr ConfigurationGroup kSession{"Session", "icon_confSession.gif", "Configure session management", "DARK",
                                      ""};
constexpr ConfigurationGroup kCustom{"Custom scripts", "icon_confCustom.gif",
                                     "Set custom scripts to be triggered on VQ server events", "", ""};
constexpr ConfigurationGroup kGuest{"Guest", "icon_confGuest.gif", "Configure automatic provision for guest users",
                                    "DARK", ""};
constexpr ConfigurationGroup kAgent{"Agent", "icon_confAgent.gif", "", "", ""};
constexpr ConfigurationGroup kCommand{"Command", "icon_confCommand.gif", "Specify path and name for system commands",
                                      "", "THIS IS THE LAST GROUP"};

// Array order is page order; kCommand alone carries the last-group text, and the node table has no
// Guest.
constexpr ConfigurationGroup kEditorGroups[] = {kGeneral, kSession, kCustom, kGuest, kAgent, kCommand};
constexpr ConfigurationGroup kNodeGroups[] = {kGeneral, kCommand, kAgent, kSession, kCustom};

// The prefix of a group's descriptions.
bool beginsWithGroup(std::string_view description, std::string_view group) {
  // The name must be followed directly by ": ", so "Session:x" or "Sessions: x" match no group.
  return description.starts_with(group) && description.substr(group.size()).starts_with(": ");
}

}  // namespace

std::span<const ConfigurationGroup> editorGroups() { return kEditorGroups; }

std::span<const ConfigurationGroup> nodeGroups() { return kNodeGroups; }

const ConfigurationGroup* groupNamed(std::span<const ConfigurationGroup> groups, std::string_view name) {
  for (const ConfigurationGroup& group : groups)
    if (name == group.name) return &group;
  return nullptr;
}

GroupedDescription groupOf(std::span<const ConfigurationGroup> groups, std::string_view description) {
  for (const ConfigurationGroup& group : groups) {
    const std::string_view name = group.name;
    // General is skipped here, so the prefix "General: " is stripped in one place below. Example:
    // "Session: Timeout" gives Session and "Timeout".
    if (name != kGeneral.name && beginsWithGroup(description, name))
      return {&group, std::string(description.substr(name.size() + 2))};
  }
  if (beginsWithGroup(description, kGeneral.name)) description.remove_prefix(std::string_view(kGeneral.name).size() + 2);
  // Both tables contain General, so the group found here is not nullptr for either of them.
  return {groupNamed(groups, kGeneral.name), std::string(description)};
}

}  // namespace Pages
