/*
 * Builds the server configuration page and carries out its save and restore-defaults operations.
 * confVQServer opens the page through openConfigurationPage; for a save or restore it fills a Run.
 * planSave or planRestore gathers the key changes, checkValues may refuse them all, send issues
 * one set command per change, and outcomeMessage turns the Run into one message. Then keyRows
 * builds each key's row with its widget, grouped by box, and setConfigurationData wraps each
 * group's rows into a box, attaching the message only to the submitted box. Values are checked
 * before any is sent, and the sync and the rows come after the sends.
 */
#include "pages/ConfigurationEditor.h"

#include <limits>
#include <map>
#include <set>

#include "commands/ServerOperation.h"
#include "pages/ConfigurationGroups.h"
#include "pages/ConfigurationWidgets.h"
#include "pages/PageParameters.h"
#include "pages/WorkingServer.h"
#include "startup/ConfigStore.h"
#include "startup/VIVerezidLog.h"
#include "web/ConnectedServers.h"
#include "web/OperationMessages.h"
#include "web/RequestContext.h"

namespace Actions {
namespace {

using KeyRecord = std::map<std::string, std::string>;

// Every line is tagged "Actions"; the level defaults to DEBUG.
void log(const std::string& text, const char* level = "DEBUG") { VIVerezidLog::log(text, level, "Actions"); }

constexpr const char* kSave = "confSave";
constexpr const char* kRestore = "confRestoredefualt";

// One key to set, and to what.
struct KeyChange {
  std::string key;
  std::string value;
};

// What a save or a restore did.
struct Run {
  std::vector<KeyChange> changes;
  // One entry per key that was not changed for a reason the user must
  // know, each naming its key.
  std::vector<std::string> errors;
  // A message value that refused the whole run before anything was sent.
  std::string refusal;
  // sent counts every set command issued, whatever its outcome; failed marks a failed outcome or a
  // reply containing "ERROR".
  int sent = 0;
  bool failed = false;
  // Every reply and stop line is gathered here for the log and for SERVEROPERATIONMESSAGE.
  std::string replies;
};

// The request's value of a key: the values of its list field joined by
// ",", or its own field (the last value when it came as a list); nothing
// when the request has neither.
std::optional<std::string> postedValue(const Main::ParameterMap& parameters, const std::string& key) {
  // The list field wins over the plain field. Example: list values "", "ann", "bob" give
  // "ann,bob"; the empty option alone gives "", which empties the key.
  if (std::optional<std::vector<std::string>> list = Pages::parameterValues(parameters, "list" + key)) {
    std::erase(*list, "");
    return TextFields::join(*list, ",");
  }
  if (std::optional<std::vector<std::string>> values = Pages::parameterValues(parameters, key))
    return values->empty() ? "" : values->back();
  return std::nullopt;
}

// The record of a key that may be changed from the box of group: one the
// server listed, shown in that box, not read-only.
std::optional<KeyRecord> changeable(VQServerData& server, const std::set<std::string>& listed,
                                    const std::string& key, const std::string& group) {
  // A key the server did not list is logged and skipped; a key of another box or with a read-only
  // style is skipped silently.
  if (!listed.count(key)) {
    log("confVQServer(): '" + key + "' is not a key of the server");
    return std::nullopt;
  }
  KeyRecord record = server.get_conf_hashref(key);
  // Only keys of the submitted box pass, so values posted for keys of other boxes are ignored.
  if (Pages::groupOf(Pages::editorGroups(), record["desc"]).group->name != group ||
      Pages::isReadOnlyStyle(record["type"]))
    return std::nullopt;
  return record;
}

void planSave(VQServerData& server, const Main::ParameterMap& parameters, const std::set<std::string>& listed,
              const std::vector<std::string>& keys, const std::string& group, Run& run) {
  for (const std::string& key : keys) {
    std::optional<KeyRecord> record = changeable(server, listed, key, group);
    if (!record) continue;
    log("confVQServer(): checking input '" + key + "' ");
    const std::optional<std::string> value = postedValue(parameters, key);
    // A key the form did not post is left as it is rather than emptied.
    if (!value) {
      log("confVQServer(): skipping '" + key + "'.");
      continue;
    }
    // A value that means the same in the key's style, such as "1" against "yes" for a yesno key,
    // is not sent.
    if (Pages::sameMeaning((*record)["type"], *value, (*record)["value"])) continue;
    log("confVQServer(): requesting vqserver configuration '" + key + "' to '" + *value + "' ");
    run.changes.push_back({key, *value});
  }
}

void planRestore(VQServerData& server, const std::set<std::string>& listed, const std::vector<std::string>& keys,
                 const std::string& group, Run& run) {
  // On a version 1 server the whole restore is refused before any key is looked at.
  if (Pages::isVersionOne()) {
    run.refusal = "restore.configuration.version.one";
    return;
  }
  for (const std::string& key : keys) {
    if (!changeable(server, listed, key, group)) continue;
    const std::optional<std::string> defaultValue = server.get_default_confValue(key);
    // A key without a default is reported by name, and the other keys are still restored.
    if (!defaultValue) {
      run.errors.push_back(key + ": the server gives no default value");
      continue;
    }
    log("Restore configuration key: '" + key + "' to default value: " + *defaultValue);
    run.changes.push_back({key, *defaultValue});
  }
}

// Nothing is sent when any value cannot be.
void checkValues(Run& run) {
  for (const KeyChange& change : run.changes) {
    const ServerOperation::Refusal why = VQServerData::confValueRefusal(change.key, change.value);
    if (why == ServerOperation::Refusal::None) continue;
    // The first refused value stops the check; clearing changes makes send issue nothing. Example:
    // LineTooLong on key "x" gives "operation.line.too.long-- separator --x".
    run.refusal = std::string(why == ServerOperation::Refusal::LineTooLong ? "operation.line.too.long"
                                                                           : "modify.configuration.value.invalid") +
                  "-- separator --" + change.key;
    run.changes.clear();
    return;
  }
}

void send(VQServerData& server, Run& run) {
  for (const KeyChange& change : run.changes) {
    // There is no early exit: a failed command does not stop the later ones.
    const ServerOperation::Outcome outcome = server.set_confValue(change.key, change.value);
    ++run.sent;
    run.replies += outcome.reply;
    if (!outcome.stoppedAt.empty()) run.replies += outcome.stoppedAt + "\n";
    if (outcome.failed() || outcome.reply.find("ERROR") != std::string::npos) run.failed = true;
    // An empty or "0" reply is reported for its key, with the server's stop line when there is
    // one; the key still counts in sent.
    if (outcome.reply.empty() || outcome.reply == "0")
      run.errors.push_back(change.key + ": " +
                           (outcome.stoppedAt.empty() ? "the server did not answer" : outcome.stoppedAt));
  }
}

std::string outcomeMessage(const Run& run) {
  // Precedence: a refusal, then the per-key errors, then a failed reply, then unchanged or ok by
  // whether anything was sent.
  if (!run.refusal.empty()) return run.refusal;
  if (!run.errors.empty()) return "general.error-- separator --" + TextFields::join(run.errors, "<br>");
  if (run.failed) return "last.operation.failed";
  return run.sent == 0 ? "modify.configuration.unchanged" : "modify.configuration.ok";
}

// The key rows of the page, by group, and how many keys there were.
std::map<std::string, Web::TemplateLoop> keyRows(VQServerData& server, const std::vector<std::string>& keys,
                                                 int& counted) {
  // The user list is fetched at most once, and only when some key has a user style; every other
  // row gets an empty list.
  std::optional<std::vector<std::string>> users;
  std::map<std::string, Web::TemplateLoop> rows;
  for (const std::string& key : keys) {
    // Empty key names are skipped and left out of counted.
    if (key.empty()) continue;
    ++counted;
    KeyRecord record = server.get_conf_hashref(key);
    const std::string& style = record["type"];
    if ((style == "vquser" || style == "vqusers") && !users)
      users = server.getUsersList(1, std::numeric_limits<long long>::max(), 1, "");
    Web::TemplateValues row;
    row.set("confName", key);
    row.set("confValue", record["value"]);
    row.set("confCanAction", 0);
    row.set("noInputValue", record["value"]);
    Pages::addWidget(row, key, style, record["value"], users ? *users : std::vector<std::string>{});
    // An empty description gets a placeholder before grouping, so such a key lands in General.
    const std::string& description = record["desc"].empty() ? "(empty description)" : record["desc"];
    const Pages::GroupedDescription grouped = Pages::groupOf(Pages::editorGroups(), description);
    Web::TemplateLoop& groupRows = rows[grouped.group->name];
    row.set("confDesc", grouped.description);
    // row_even alternates 0, 1, 0 within each group, taken from the group's size before the row is
    // added.
    row.set("row_even", groupRows.size() % 2);
    row.set("confImage", grouped.group->icon);
    groupRows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

void confVQServer(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                  const std::string& rest) {
  VQServerData* server =
      Pages::openConfigurationPage(session, tmpl, parameters, rest, "SHOWCONFIGURATIONVQSERVERFORM");
  if (!server) return;

  const std::vector<std::string> keys = server->get_confKey_list();
  // Restoring defaults is offered only on servers that are not version 1.
  if (!Pages::isVersionOne()) tmpl.set("CAN_RESTORE_DEFAULT", "yes");
  const std::string operation = Pages::parameterText(parameters, "op");
  log("confVQServer(): requested operation is '" + operation + "' ");
  std::string group = Pages::parameterText(parameters, "confTypeBox");
  if (group.empty()) group = "General";

  std::string message;
  if (operation == kSave || operation == kRestore) {
    const std::set<std::string> listed(keys.begin(), keys.end());
    std::vector<std::string> requested;
    // result names the keys the form submitted; empty pieces from ";;" or a trailing ";" are
    // dropped, and only these keys are planned.
    for (std::string& key : TextFields::split(Pages::parameterText(parameters, "result"), ';'))
      if (!key.empty()) requested.push_back(std::move(key));
    Run run;
    if (operation == kSave) {
      log("confVQServer(): got key list [" + TextFields::join(keys, " ") + "]");
      planSave(*server, parameters, listed, requested, group, run);
    } else {
      planRestore(*server, listed, requested, group, run);
    }
    checkValues(run);
    send(*server, run);
    log(run.replies, "TRYING");
    message = outcomeMessage(run);
    tmpl.set("SERVEROPERATIONMESSAGE", get_server_operation_message(run.replies));
    // Values are synced only when at least one set command went out; the rows are built after
    // this.
    if (run.sent > 0) server->sync_confValues();
  }

  int counted = 0;
  std::map<std::string, Web::TemplateLoop> rows = keyRows(*server, keys, counted);
  // A message for a box the page does not have shows in General.
  if (!Pages::groupNamed(Pages::editorGroups(), group)) group = "General";
  Web::TemplateLoop boxes;
  // With no counted keys only the General box is emitted; otherwise every editor group gets a box,
  // and rows[box.name] creates an empty row list for a group without keys.
  for (const Pages::ConfigurationGroup& box : Pages::editorGroups())
    if (counted > 0 || box.name == std::string_view("General"))
      setConfigurationData(boxes, std::move(rows[box.name]), box.name, group, message);
  tmpl.setLoop("CONFIGURATION_LIST", std::move(boxes));
}

}  // namespace Actions

namespace Pages {

VQServerData* openConfigurationPage(BrowserSession& session, Web::PageTemplate& tmpl,
                                    Main::ParameterMap& parameters, const std::string& rest, const char* flag) {
  // When loggedInServer gives nullptr nothing else is set, and the caller must stop.
  VQServerData* server = loggedInServer(session, tmpl, parameters, rest);
  if (!server) return nullptr;
  Actions::setLoggedTo(session, CONFIG.get("vqserver.host"), std::string("confVQServer"));
  tmpl.set("isAdmin", server->isAdmin());
  tmpl.set(flag, "1");
  const std::optional<std::string> shownName = parameter(parameters, "vqserver");
  tmpl.set("VQSERVERNAME", shownName ? *shownName : CONFIG.get("vqserver.name"));
  return server;
}

}  // namespace Pages

namespace Actions {

Web::TemplateLoop& setConfigurationData(Web::TemplateLoop& groups, Web::TemplateLoop rows, std::string groupName,
                                        std::string submittedGroup, const std::string& message) {
  if (groupName.empty()) groupName = "General";
  if (submittedGroup.empty()) submittedGroup = "General";
  Web::TemplateValues box;
  box.set("confTypeBox", groupName);
  box.setLoop("confDataList", std::move(rows));
  if (const Pages::ConfigurationGroup* look = Pages::groupNamed(Pages::editorGroups(), groupName)) {
    // A look field is set only when its text is not empty; *value tests the first character.
    for (const auto& [field, value] : {std::pair{"confDescGroup", look->description},
                                       {"row_evenGroup", look->rowEven},
                                       {"lastGroup", look->last}})
      if (*value) box.set(field, value);
  }
  // Only the box whose name equals the submitted group shows the message.
  if (!message.empty() && submittedGroup == groupName)
    box.set("OPERATIONMESSAGE", parseForOperationMessage(message));
  groups.push_back(std::move(box));
  return groups;
}

}  // namespace Actions
