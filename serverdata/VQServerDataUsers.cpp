// The server's users and nodes as the server data object caches them: the
// "userlist" and "nodelist" tables kept in "usersHash" and "nodesHash" (and
// the one user of a user page in "userHash"), read into records once a
// request, the ordered pages of names and the single records.
#include "commands/ServerOperation.h"
#include "commands/VQServerCommander.h"
#include "serverdata/NameList.h"
#include "serverdata/ReplyTable.h"
#include "serverdata/VQServerData.h"
#include "startup/VIVerezidLog.h"

namespace {

constexpr const char* kUsers = "usersHash";
constexpr const char* kSingleUser = "userHash";
constexpr const char* kNodes = "nodesHash";

void log(const std::string& text) { VIVerezidLog::log(text, "DEBUG", "VQServerData"); }

// Where each wanted column stands in a table's columns (the last of its
// name), or -1 when the table lacks it.
std::vector<int> positionsOf(const std::vector<std::string>& columns, const std::vector<const char*>& wanted) {
  std::vector<int> positions(wanted.size(), -1);
  for (std::size_t w = 0; w < wanted.size(); ++w)
    for (std::size_t c = 0; c < columns.size(); ++c)
      if (columns[c] == wanted[w]) positions[w] = static_cast<int>(c);
  return positions;
}

// A table's rows as records: record field to table column, the fields in
// the order of their names (so that a record is built at its map's end).
struct RecordLayout {
  std::vector<const char*> fields;
  std::vector<const char*> columns;
  const char* keyColumn;
  // The user records' "system" field: "1" for a User ID of "na".
  bool withSystem;
};

const RecordLayout kUserLayout{
    {"access", "defaultshell", "expire", "gecos", "gid", "homedirectory", "uid", "username", "vqpwd", "vqusr"},
    {"Access", "Default shell", "Expire", "Gecos", "Group ID", "Home directory", "User ID", "Username",
     "VQ Password", "VQ User"},
    "Username",
    true};
const RecordLayout kNodeLayout{{"Connection", "Node", "Status"}, {"Connection", "Node", "Status"}, "Node", false};

const RecordLayout& layoutOf(std::string_view key) { return key == kNodes ? kNodeLayout : kUserLayout; }

// The records of the rows of a table reply, by their key column; a later
// row of one key replaces the earlier one.
CacheValue::Map recordsOf(std::string_view reply, const RecordLayout& layout) {
  // Every field of the layout, each "": a copy of it takes a record's shape
  // without a key comparison, and the fields are then filled in order.
  CacheValue::Map blank;
  for (const char* field : layout.fields) {
    if (layout.withSystem && std::string_view(field) == "uid") blank.emplace_hint(blank.end(), "system", "");
    blank.emplace_hint(blank.end(), field, "");
  }
  CacheValue::Map records;
  std::vector<int> positions;
  int keyPosition = -1;
  ReplyTable::forEachRow(reply, layout.keyColumn,
                         [&](const std::vector<std::string>& columns, std::vector<std::string>& values) {
                           if (positions.empty()) {
                             positions = positionsOf(columns, layout.columns);
                             keyPosition = positionsOf(columns, {layout.keyColumn}).front();
                           }
                           std::string name = values[keyPosition];
                           CacheValue::Map record = blank;
                           auto field = record.begin();
                           for (std::size_t f = 0; f < layout.fields.size(); ++f, ++field) {
                             const int at = positions[f];
                             if (field->first == "system") {
                               if (at >= 0 && values[at] == "na") field->second = CacheValue("1");
                               ++field;
                             }
                             if (at >= 0) field->second = CacheValue(std::move(values[at]));
                           }
                           records.insert_or_assign(std::move(name), CacheValue(std::move(record)));
                         });
  return records;
}

// What a table command answered: its outcome and the records of its rows
// (none when it failed).
struct Loaded {
  ServerOperation::Outcome outcome;
  CacheValue::Map records;
};

Loaded loadTable(VQServerData& server, const char* key, const std::string& command,
                 const VQCommander::Arguments& arguments) {
  Loaded loaded;
  loaded.outcome = ServerOperation::run(server.getVQServerCommander(), command, arguments);
  if (loaded.outcome.failed()) {
    log(command + ": refused: " + loaded.outcome.serverLines());
    return loaded;
  }
  loaded.records = recordsOf(loaded.outcome.reply, layoutOf(key));
  log(command + ": " + std::to_string(loaded.records.size()) + " rows");
  return loaded;
}

const CacheValue& emptyRecord() {
  static const CacheValue empty = CacheValue::Map{};
  return empty;
}

const CacheValue* recordIn(const CacheValue::Map* records, const std::string& name) {
  if (!records) return nullptr;
  auto found = records->find(name);
  return found != records->end() && found->second.isMap() ? &found->second : nullptr;
}

std::string_view userOrderField(int order) {
  switch (order) {
    case 2: return "uid";
    case 3: return "homedirectory";
    default: return "";  // by name; the other orders ask for a field user records do not carry
  }
}

std::string_view nodeOrderField(int order) {
  switch (order) {
    case 1: return "";
    case 2: return "Connection";
    case 3: return "Status";
    default: return "Node";
  }
}

long long countOf(const CacheValue::Map* records) { return records ? static_cast<long long>(records->size()) : 0; }

}  // namespace

const CacheValue::Map* VQServerData::cachedList(const char* key) {
  if (auto known = lists_.find(key); known != lists_.end()) return &known->second;
  const CacheValue* entry = cache_.retrieve(key);
  if (!entry || !entry->isMap()) return nullptr;
  const CacheValue* reply = entry->find("reply");
  // A list kept as records (no "reply") is taken as it is.
  CacheValue::Map records = reply ? recordsOf(reply->text(), layoutOf(key)) : *entry->asMap();
  return &lists_.insert_or_assign(key, std::move(records)).first->second;
}

void VQServerData::storeList(const char* key, CacheValue::Map records, const std::string& reply) {
  lists_.insert_or_assign(key, std::move(records));
  cache_.store(key, CacheValue::Map{{"reply", reply}});
}

ServerOperation::Outcome VQServerData::loadWholeList(const char* key, const char* command, bool evenEmpty,
                                                     bool& refused) {
  Loaded loaded = loadTable(*this, key, command, {});
  if (loaded.outcome.failed())
    refused = true;
  else if (evenEmpty || !loaded.records.empty())
    storeList(key, std::move(loaded.records), loaded.outcome.reply);
  return std::move(loaded.outcome);
}

ServerOperation::Outcome VQServerData::loadUserList(bool evenEmpty) {
  usersLoaded_ = true;
  return loadWholeList(kUsers, "userlist", evenEmpty, usersRefused_);
}

ServerOperation::Outcome VQServerData::loadUsersData() { return loadUserList(false); }

ServerOperation::Outcome VQServerData::loadSingleUserData(const std::string& userName) {
  if (!ServerOperation::isSendable(userName)) return ServerOperation::refusal(ServerOperation::Refusal::InvalidValue);
  Loaded loaded = loadTable(*this, kSingleUser, "singleuser",
                            {{"singleusercommand", "userlist --username=\"" + userName + "\""}});
  if (!loaded.outcome.failed()) storeList(kSingleUser, std::move(loaded.records), loaded.outcome.reply);
  return std::move(loaded.outcome);
}

ServerOperation::Outcome VQServerData::loadNodesData() {
  return loadWholeList(kNodes, "nodelist", false, nodesRefused_);
}

void VQServerData::clearUsersData() { storeList(kUsers, {}, ""); }

void VQServerData::clearNodesData() { storeList(kNodes, {}, ""); }

ServerOperation::Outcome VQServerData::refreshUsersData() { return loadUserList(true); }

ServerOperation::Outcome VQServerData::refreshNodesData() {
  return loadWholeList(kNodes, "nodelist", true, nodesRefused_);
}

std::vector<std::string> VQServerData::getUsersList(long long page, long long perPage, int order,
                                                    const std::string& desc) {
  const CacheValue::Map* records = cachedList(kUsers);
  if (records && !records->empty())
    return NameList::orderedPage(*records, userOrderField(order > 0 ? order : 1), !desc.empty(), page, perPage);
  // An empty list is asked for again and shown in name order; a list the
  // server refused is not.
  if (!usersRefused_) {
    refreshUsersData();
    records = cachedList(kUsers);
  }
  if (!records) return {};
  return NameList::orderedPage(*records, "", false, page, perPage);
}

std::vector<std::string> VQServerData::getNodesList(long long page, long long perPage, int order,
                                                    const std::string& desc) {
  const CacheValue::Map* records = cachedList(kNodes);
  if (records && !records->empty())
    return NameList::orderedPage(*records, nodeOrderField(order > 0 ? order : 1), !desc.empty(), page, perPage);
  if (!nodesRefused_) {
    refreshNodesData();
    records = cachedList(kNodes);
  }
  if (!records) return {};
  return NameList::orderedPage(*records, "", false, page, perPage);
}

long long VQServerData::getUsersCount() { return countOf(cachedList(kUsers)); }

long long VQServerData::getNodesCount() { return countOf(cachedList(kNodes)); }

const CacheValue& VQServerData::getUserHash(const std::string& userName) {
  if (userName.empty()) return emptyRecord();
  if (const CacheValue* record = recordIn(cachedList(kUsers), userName)) return *record;
  // The list may be older than the user: read it again, once a request.
  if (usersLoaded_) return emptyRecord();
  log("getUserHash(): '" + userName + "' is not cached, loading the user list");
  loadUsersData();
  const CacheValue* record = recordIn(cachedList(kUsers), userName);
  return record ? *record : emptyRecord();
}

const CacheValue& VQServerData::getSingleUserHash(const std::string& userName) {
  if (userName.empty()) return emptyRecord();
  const CacheValue* record = recordIn(cachedList(kSingleUser), userName);
  return record ? *record : emptyRecord();
}

const CacheValue& VQServerData::getNodeHash(const std::string& nodeName) {
  if (nodeName.empty()) return emptyRecord();
  if (!cachedList(kNodes) && !nodesRefused_) loadNodesData();
  const CacheValue* record = recordIn(cachedList(kNodes), nodeName);
  return record ? *record : emptyRecord();
}

std::string VQServerData::get_available_host_list() {
  refreshNodesData();
  std::string hosts;
  if (const CacheValue::Map* records = cachedList(kNodes))
    for (const auto& [name, record] : *records) hosts += name + ",";
  return hosts;
}
