/*
 * Turns the fixed-width text tables a server returns into name and text pairs, and builds the
 * read-only node configuration page from two of them: the node values and their descriptions.
 * Descriptions are matched to values by key name. groupOf sorts each value into a group, and the
 * page gets one box per group in nodeGroups() order.
 */
#include "pages/NodeConfiguration.h"

#include <map>

#include "pages/ConfigurationEditor.h"
#include "pages/ConfigurationGroups.h"

namespace Pages {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\f\v";

std::string_view trimmed(std::string_view text) {
  const std::size_t start = text.find_first_not_of(kBlanks);
  // A text of only white space gives an empty view.
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(kBlanks) - start + 1);
}

// The width of the name column when line is a separator line, else 0.
std::size_t separatorWidth(std::string_view line) {
  if (!line.starts_with("--")) return 0;
  // run is the part after the leading "--" up to the first character that is neither blank nor
  // dash, and it must hold another "--". Example: "-----  -----" gives run "---  -----" and width
  // 5, the position of the first blank.
  const std::string_view run = line.substr(2, line.find_first_not_of(" -", 2) - 2);
  if (run.find("--") == std::string_view::npos) return 0;
  // A separator with no blank, "+" or tab gives npos, which readFixedWidthTable takes as the whole
  // line's width.
  return line.find_first_of(" +\t");
}

}  // namespace

std::vector<FixedWidthRow> readFixedWidthTable(std::string_view table) {
  std::vector<FixedWidthRow> rows;
  std::size_t width = 0;
  for (std::size_t start = 0; start < table.size();) {
    std::size_t end = table.find('\n', start);
    if (end == std::string_view::npos) end = table.size();
    const std::string_view line = table.substr(start, end - start);
    start = end + 1;
    if (const std::size_t separator = separatorWidth(line)) {
      width = separator == std::string_view::npos ? line.size() : separator;
      continue;
    }
    // Lines before the first separator are skipped.
    if (width == 0) continue;
    const std::string_view name = trimmed(line.substr(0, width));
    if (name.empty()) continue;
    // Example: with width 5, "Key  value" gives name "Key" and text "value"; a trailing "\r" is
    // removed by trimmed.
    rows.push_back({std::string(name),
                    std::string(trimmed(line.size() > width ? line.substr(width) : std::string_view()))});
  }
  return rows;
}

}  // namespace Pages

namespace Actions {

void confVQNode(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                const std::string& rest) {
  VQServerData* server =
      Pages::openConfigurationPage(session, tmpl, parameters, rest, "SHOWCONFIGURATIONVQNODEFORM");
  if (!server) return;

  const std::string values = server->sync_confValues("node");
  const std::string descriptionTable = server->get_confDesc("notused", "node").value_or("");
  std::map<std::string, std::string> descriptions;
  for (Pages::FixedWidthRow& row : Pages::readFixedWidthTable(descriptionTable))
    if (!(row.name == "Key" && row.text == "value")) descriptions[row.name] = std::move(row.text);

  std::map<std::string, Web::TemplateLoop> rows;
  for (const Pages::FixedWidthRow& key : Pages::readFixedWidthTable(values)) {
    auto found = descriptions.find(key.name);
    const bool described = found != descriptions.end() && !found->second.empty();
    const Pages::GroupedDescription grouped =
        Pages::groupOf(Pages::nodeGroups(), described ? std::string_view(found->second) : "(empty description)");
    Web::TemplateLoop& groupRows = rows[grouped.group->name];
    Web::TemplateValues row;
    row.set("confName", key.name);
    row.set("confValue", key.text);
    row.set("confDesc", grouped.description);
    // row_even counts within the group, so the alternation restarts in each box.
    row.set("row_even", groupRows.size() % 2);
    row.set("confImage", grouped.group->icon);
    groupRows.push_back(std::move(row));
  }
  Web::TemplateLoop boxes;
  for (const Pages::ConfigurationGroup& group : Pages::nodeGroups()) {
    Web::TemplateValues box;
    box.set("confTypeBox", group.name);
    // rows[group.name] creates an empty loop for a group without keys, so every group of
    // nodeGroups() gets a box.
    box.setLoop("confDataList", std::move(rows[group.name]));
    boxes.push_back(std::move(box));
  }
  tmpl.setLoop("CONFIGURATION_LIST", std::move(boxes));
}

}  // namespace Actions
