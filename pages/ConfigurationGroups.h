#pragma once
// The groups of a VQ server's configuration keys. A key's description
// begins with the name of its group ("Session: ", "Guest: " ...); a key
// whose description names no group belongs to General. The editor and the
// node page show one box per group, and the editor saves a key only from
// the box that shows it: both ask groupOf.
#include <span>
#include <string>
#include <string_view>

namespace Pages {

// One group and how its box looks.
struct ConfigurationGroup {
  const char* name;         // confTypeBox
  const char* icon;         // confImage of its rows
  const char* description;  // confDescGroup, "" for none
  const char* rowEven;      // row_evenGroup, "" for none
  const char* last;         // lastGroup, "" for none
};

// The groups of the configuration editor, in page order: General, Session,
// Custom scripts, Guest, Agent, Command.
std::span<const ConfigurationGroup> editorGroups();
// The groups of the node configuration page, in page order: General,
// Command, Agent, Session, Custom scripts (the nodes have no Guest box).
std::span<const ConfigurationGroup> nodeGroups();

// The group of name among groups, or nullptr.
const ConfigurationGroup* groupNamed(std::span<const ConfigurationGroup> groups, std::string_view name);

// Where a key belongs and what its description says without the group's
// name.
struct GroupedDescription {
  const ConfigurationGroup* group;
  std::string description;
};

// The group among groups whose name + ": " begins description; General
// (with a leading "General: " removed) when none does. A description of a
// group that is not among groups ("Guest: " on the node page) stays whole
// and belongs to General.
GroupedDescription groupOf(std::span<const ConfigurationGroup> groups, std::string_view description);

}  // namespace Pages
