// The server's users and nodes as the server data object caches them:
// loading the "userlist" and "nodelist" tables into "usersHash" and
// "nodesHash", the ordered pages of names and the single records.
#include "commands/ServerOperation.h"
#include "commands/VQServerCommander.h"
#include "serverdata/NameList.h"
#include "serverdata/ReplyTable.h"
#include "serverdata/VQServerData.h"
#include "startup/VIVerezidLog.h"

namespace {

constexpr const char* kUsers = "usersHash";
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

// Runs a table command and stores its rows under key when there is at
// least one; otherwise the cached list stays as it was.
void loadTable(VQServerData& server, const char* key, const std::string& command,
               const VQCommander::Arguments& arguments, const RecordLayout& layout) {
  const ServerOperation::Outcome outcome = ServerOperation::run(server.getVQServerCommander(), command, arguments);
  CacheValue::Map records;
  std::vector<int> positions;
  int keyPosition = -1;
  ReplyTable::forEachRow(outcome.reply, layout.keyColumn,
                         [&](const std::vector<std::string>& columns, std::vector<std::string>& values) {
                           if (positions.empty()) {
                             positions = positionsOf(columns, layout.columns);
                             keyPosition = positionsOf(columns, {layout.keyColumn}).front();
                           }
                           std::string name = values[keyPosition];
                           CacheValue::Map record;
                           for (std::size_t f = 0; f < layout.fields.size(); ++f) {
                             if (layout.withSystem && std::string_view(layout.fields[f]) == "uid")
                               record.emplace_hint(record.end(), "system",
                                                   positions[f] >= 0 && values[positions[f]] == "na" ? "1" : "");
                             record.emplace_hint(record.end(), layout.fields[f],
                                                 positions[f] < 0 ? std::string() : std::move(values[positions[f]]));
                           }
                           records.insert_or_assign(std::move(name), CacheValue(std::move(record)));
                         });
  log(command + ": " + std::to_string(records.size()) + " rows");
  if (!records.empty()) server.cache().store(key, std::move(records));
}

const CacheValue::Map* cachedList(VQCache& cache, const char* key) {
  const CacheValue* cached = cache.retrieve(key);
  return cached ? cached->asMap() : nullptr;
}

const CacheValue& emptyRecord() {
  static const CacheValue empty = CacheValue::Map{};
  return empty;
}

const CacheValue* recordIn(VQCache& cache, const char* key, const std::string& name) {
  const CacheValue::Map* records = cachedList(cache, key);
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

// One page of a cached list; an empty list is refreshed and paged in name
// order.
std::vector<std::string> pageOfList(VQServerData& server, const char* key, void (VQServerData::*refresh)(),
                                    std::string_view field, long long page, long long perPage,
                                    const std::string& desc) {
  const CacheValue::Map* records = cachedList(server.cache(), key);
  if (records && !records->empty()) return NameList::orderedPage(*records, field, !desc.empty(), page, perPage);
  (server.*refresh)();
  records = cachedList(server.cache(), key);
  return records ? NameList::orderedPage(*records, "", false, page, perPage) : std::vector<std::string>{};
}

long long countOf(VQCache& cache, const char* key) {
  const CacheValue::Map* records = cachedList(cache, key);
  return records ? static_cast<long long>(records->size()) : 0;
}

}  // namespace

void VQServerData::loadUsersData() {
  loadTable(*this, kUsers, "userlist", {}, kUserLayout);
  usersLoaded_ = true;
}

void VQServerData::loadSingleUserData(const std::string& userName) {
  if (!ServerOperation::isSendable(userName)) return;
  loadTable(*this, kUsers, "singleuser", {{"singleusercommand", "userlist --username=\"" + userName + "\""}},
            kUserLayout);
  usersLoaded_ = false;
}

void VQServerData::loadNodesData() { loadTable(*this, kNodes, "nodelist", {}, kNodeLayout); }

void VQServerData::clearUsersData() { cache_.store(kUsers, CacheValue::Map{}); }

void VQServerData::clearNodesData() { cache_.store(kNodes, CacheValue::Map{}); }

void VQServerData::refreshUsersData() {
  clearUsersData();
  loadUsersData();
}

void VQServerData::refreshNodesData() {
  clearNodesData();
  loadNodesData();
}

std::vector<std::string> VQServerData::getUsersList(long long page, long long perPage, int order,
                                                    const std::string& desc) {
  return pageOfList(*this, kUsers, &VQServerData::refreshUsersData, userOrderField(order > 0 ? order : 1), page,
                    perPage, desc);
}

std::vector<std::string> VQServerData::getNodesList(long long page, long long perPage, int order,
                                                    const std::string& desc) {
  return pageOfList(*this, kNodes, &VQServerData::refreshNodesData, nodeOrderField(order > 0 ? order : 1), page,
                    perPage, desc);
}

long long VQServerData::getUsersCount() { return countOf(cache_, kUsers); }

long long VQServerData::getNodesCount() { return countOf(cache_, kNodes); }

const CacheValue& VQServerData::getUserHash(const std::string& userName) {
  if (userName.empty()) return emptyRecord();
  if (const CacheValue* record = recordIn(cache_, kUsers, userName)) return *record;
  // The list may be older than the user: read it again, once a request.
  if (usersLoaded_) return emptyRecord();
  log("getUserHash(): '" + userName + "' is not cached, loading the user list");
  loadUsersData();
  const CacheValue* record = recordIn(cache_, kUsers, userName);
  return record ? *record : emptyRecord();
}

const CacheValue& VQServerData::getNodeHash(const std::string& nodeName) {
  if (nodeName.empty()) return emptyRecord();
  if (!cachedList(cache_, kNodes)) loadNodesData();
  const CacheValue* record = recordIn(cache_, kNodes, nodeName);
  return record ? *record : emptyRecord();
}

std::string VQServerData::get_available_host_list() {
  refreshNodesData();
  std::string hosts;
  if (const CacheValue::Map* records = cachedList(cache_, kNodes))
    for (const auto& [name, record] : *records) hosts += name + ",";
  return hosts;
}
