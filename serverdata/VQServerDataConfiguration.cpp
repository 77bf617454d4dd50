// The server's configuration keys: names, styles, defaults, values and
// descriptions from the server's "configure" tables, kept in confKey for
// the rest of the request, and setting a value.
#include "commands/ServerOperation.h"
#include "commands/VQServerCommander.h"
#include "serverdata/ConfigurationTable.h"
#include "serverdata/VQServerData.h"
#include "startup/RequestValues.h"
#include "startup/VIVerezidLog.h"

namespace {

using ServerOperation::Outcome;

void log(const std::string& text) { VIVerezidLog::log(text, "DEBUG", "VQServerData"); }

// " --name=\"value\""
std::string option(const char* name, const std::string& value) {
  return std::string(" --") + name + "=\"" + value + "\"";
}

// "configure --action=..." with its further options and one blank.
std::string configureLine(const char* action, const std::string& more = "") {
  return "configure" + option("action", action) + more + " ";
}

using ConfigurationTable::cell;
using ConfigurationTable::forEachKey;

// The reply of a configure command; "" when the server refused it.
std::string tableReply(VQServerData& server, const char* command, const char* argument, const std::string& line) {
  const Outcome outcome = ServerOperation::run(server.getVQServerCommander(), command, {{argument, line}});
  if (outcome.failed()) {
    log(std::string(command) + ": the server answered " + outcome.serverLines());
    return "";
  }
  return outcome.reply;
}

// The line that sets key to value.
std::string setLine(const std::string& key, const std::string& value) {
  return configureLine("setkeyvalue", option("key", key) + option("value", value));
}

}  // namespace

// Collects the key names in the order the reply lists them. As a side effect it fills in the style
// and default of each key in confKey. A refused command yields an empty list, because tableReply
// then returns "".
std::vector<std::string> VQServerData::get_confKey_list() {
  std::vector<std::string> keys;
  const std::string reply =
      tableReply(*this, "configureList", "configureListCommand", configureLine("listkeys"));
  forEachKey(reply, [&](const std::string& key, const VQParser::Row& row) {
    keys.push_back(key);
    // operator[] creates an entry for a key that is seen here for the first time, so later lookups
    // find that key even before its value has been read.
    ServerConfigurationKey& entry = confKey[key];
    // A cell overwrites the entry only when the row holds it; a missing Style or Default cell
    // keeps what the entry already had.
    if (auto style = cell(row, "Style")) entry.style = style;
    if (auto defaultValue = cell(row, "Default")) entry.defaultValue = defaultValue;
  });
  return keys;
}

// For "node" the raw nodelistkeyvalues reply is returned and confKey is left untouched. Any other
// caller gets its values refreshed into confKey and "" as the result.
std::string VQServerData::sync_confValues(const std::string& whois) {
  if (whois == "node")
    return tableReply(*this, "configureGetValue", "configureGetValueCommand", configureLine("nodelistkeyvalues"));
  const std::string reply =
      tableReply(*this, "configureGetValue", "configureGetValueCommand", configureLine("listkeyvalues"));
  // Every cached value is cleared first, so a key the server no longer reports ends up without a
  // value instead of keeping a stale one.
  for (auto& [key, entry] : confKey) entry.value.reset();
  forEachKey(reply, [&](const std::string& key, const VQParser::Row& row) {
    // A row without a Value cell still counts as read and gets the empty string as its value.
    confKey[key].value = cell(row, "Value").value_or("");
  });
  // The flag is set even when the server refused, so get_confValue asks only once, until a failed
  // set_confValue clears the flag.
  confValuesRead_ = true;
  return "";
}

// Reads all values from the server on first use and then answers from confKey. A key the listing
// never named gives nullopt.
std::optional<std::string> VQServerData::get_confValue(const std::string& key) {
  const std::string name = __escape(key);
  if (!confValuesRead_) sync_confValues();
  auto found = confKey.find(name);
  return found == confKey.end() ? std::nullopt : found->second.value;
}

std::optional<std::string> VQServerData::get_default_confValue(const std::string& key) {
  const std::string name = __escape(key);
  // Version one servers and names that cannot be sent get nullopt with no round trip to the
  // server.
  if (RequestValues::current().serverIsVersionOne() || !ServerOperation::isSendable(name)) return std::nullopt;
  const std::string reply = tableReply(*this, "configureGetValue", "configureGetValueCommand",
                                       configureLine("getdefaultkeyvalue", option("key", name)));
  // Only the Value cell of this key's own row is taken; nothing is cached when that row is absent.
  std::optional<std::string> defaultValue = ConfigurationTable::cellOfKey(reply, name, "Value");
  if (defaultValue) confKey[name].defaultValue = defaultValue;
  return defaultValue;
}

// The checks run in order: text that cannot be sent is reported before a line longer than
// ServerOperation::longestLine.
ServerOperation::Refusal VQServerData::confValueRefusal(const std::string& key, const std::string& value) {
  if (!ServerOperation::isSendable(key) || !ServerOperation::isSendable(value))
    return ServerOperation::Refusal::InvalidValue;
  if (setLine(key, value).size() > ServerOperation::longestLine()) return ServerOperation::Refusal::LineTooLong;
  return ServerOperation::Refusal::None;
}

Outcome VQServerData::set_confValue(const std::string& key, const std::string& value) {
  // A refusal becomes an Outcome without the server being contacted.
  if (const ServerOperation::Refusal why = confValueRefusal(key, value); why != ServerOperation::Refusal::None)
    return ServerOperation::refusal(why);
  const Outcome outcome =
      ServerOperation::run(getVQServerCommander(), "configureSet", {{"configureSetCommand", setLine(key, value)}});
  // A refusal raised inside ServerOperation::run is passed on as it is, and the cache is left
  // unchanged.
  if (outcome.refused != ServerOperation::Refusal::None) return outcome;
  // An ERROR anywhere in the reply also counts as failure. Failure marks every cached value stale,
  // so the next get_confValue reads all of them again. Success changes only this key's value.
  if (outcome.failed() || outcome.reply.find("ERROR") != std::string::npos)
    confValuesRead_ = false;
  else
    confKey[key].value = value;
  return outcome;
}

// A cached description answers at once. For "node" the caller gets the raw nodelistkeydescriptions
// reply rather than the text of one key.
std::optional<std::string> VQServerData::get_confDesc(const std::string& key, const std::string& whois) {
  const std::string name = __escape(key);
  if (auto found = confKey.find(name); found != confKey.end() && found->second.description)
    return found->second.description;
  if (whois == "node")
    return tableReply(*this, "configureGetDesc", "configureGetDescCommand",
                      configureLine("nodelistkeydescriptions"));
  // The full description table is fetched at most once per object; after that, a key without a
  // cached description gives nullopt.
  if (confDescriptionsRead_) return std::nullopt;
  const std::string reply =
      tableReply(*this, "configureGetDesc", "configureGetDescCommand", configureLine("listkeydescriptions"));
  // Every row is stored, not only the requested key, so later keys are answered from the cache.
  forEachKey(reply, [&](const std::string& rowKey, const VQParser::Row& row) {
    confKey[rowKey].description = cell(row, "Description").value_or("");
  });
  confDescriptionsRead_ = true;
  auto found = confKey.find(name);
  return found == confKey.end() ? std::nullopt : found->second.description;
}

std::map<std::string, std::string> VQServerData::get_conf_hashref(const std::string& key) {
  const std::string name = __escape(key);
  // operator[] inserts an empty entry for an unknown name, so each name asked for here stays in
  // confKey.
  std::optional<std::string> value = confKey[name].value;
  if (!value) value = get_confValue(name);
  std::optional<std::string> description = confKey[name].description;
  if (!description) description = get_confDesc(name);
  const ServerConfigurationKey& entry = confKey[name];
  // "style" and "type" both carry the key's style, and any missing part becomes the empty string.
  return {{"key", name},
          {"style", entry.style.value_or("")},
          {"type", entry.style.value_or("")},
          {"default", entry.defaultValue.value_or("")},
          {"value", value.value_or("")},
          {"desc", description.value_or("")}};
}
