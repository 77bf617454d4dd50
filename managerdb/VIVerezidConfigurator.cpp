/*
 * Gives VIVerezidConfigurator its database calls on the handle from ManagerDB::CFG_DBH(). They
 * cover option tables, manager users, the servers each user registered in "server", and servers
 * keyed by a session id in "server_no_manager". Each call prepares a statement, passes it to
 * require, which throws when preparing failed, then binds and steps it; db() throws when the
 * handle is not open. Transactions nest through transactionCount_, and only the outermost level
 * issues BEGIN, COMMIT or ROLLBACK. Lookups return nullopt for a missing row, and writes report
 * only whether their statement ran.
 */
#include "managerdb/VIVerezidConfigurator.h"

#include "managerdb/Database.h"
#include "managerdb/DatabaseBootstrap.h"
#include "managerdb/ListSupport.h"
#include "managerdb/VIVerezidLogin.h"
#include "startup/ConfigStore.h"
#include "startup/Exception/Exceptions.h"
#include "startup/VIVerezidLog.h"

namespace {

constexpr const char* kModule = "VIVerezidConfigurator";

// Raises Exception::Error carrying the database's error text when the statement failed to prepare.
void require(const Statement& statement, Database& db) {
  if (!statement) throw Exception::Error("Cannot prepare statement: " + db.errorText());
}

// Runs a statement that returns no rows; true when it ran.
bool run(Statement& statement) { return statement.step() == SQLITE_DONE; }

// An absent value is stored as SQL NULL.
void bindValue(Statement& statement, int index, const std::optional<std::string>& value) {
  if (value)
    statement.bind(index, *value);
  else
    statement.bindNull(index);
}

// Raised as Exception::Plain for an empty name or key.
void wrongParameter() { throw Exception::Plain("Wrong parameter"); }

// Ascending gives no word, which SQL reads as ascending.
const char* directionWord(SortDirection direction) {
  return direction == SortDirection::Descending ? "DESC" : "";
}

// Every name (column 0) that the statement gives, in its order.
std::vector<std::string> column0(Statement& statement) {
  std::vector<std::string> out;
  while (statement.step() == SQLITE_ROW) out.push_back(statement.text(0));
  return out;
}

// Letters, digits, "_", "." and "-" only (nothing else, no line break).
bool isPlainName(const std::string& text) {
  // The cast to unsigned char keeps std::isalnum defined for bytes above 0x7F; an empty text
  // passes.
  for (unsigned char c : text)
    if (!std::isalnum(c) && c != '_' && c != '.' && c != '-') return false;
  return true;
}

// Empty text fails; no sign is allowed, and "080" passes.
bool isNumber(const std::string& text) {
  if (text.empty()) return false;
  for (unsigned char c : text)
    if (!std::isdigit(c)) return false;
  return true;
}

// Takes the statement's first four columns in the order it returns them.
ServerRow serverRow(const Statement& statement) {
  return {statement.text(0), statement.text(1), statement.text(2), statement.text(3)};
}

}  // namespace

// One instance per process, made at the first call.
VIVerezidConfigurator& VIVerezidConfigurator::process() {
  static VIVerezidConfigurator instance;
  return instance;
}

Database& VIVerezidConfigurator::db() {
  // Fetched on every call, so a handle reopened in the pool is picked up.
  Database* handle = ManagerDB::CFG_DBH();
  if (!handle || !handle->isOpen())
    throw Exception::Error("Connection to VIVerezid DB failed: the database is not open");
  return *handle;
}

// The row count of the connection's most recent INSERT, UPDATE or DELETE.
long long VIVerezidConfigurator::changed_rows() { return sqlite3_changes(db().raw()); }

// ---- transactions ---------------------------------------------------------

bool VIVerezidConfigurator::begin_transaction() {
  // Nested levels only count; a failed BEGIN sets the count back to 0 so the next begin tries
  // again.
  if (++transactionCount_ > 1) return true;
  if (db().exec("BEGIN TRANSACTION")) return true;
  transactionCount_ = 0;
  return false;
}

bool VIVerezidConfigurator::commit_transaction() {
  // Without an open transaction there is nothing to commit.
  if (transactionCount_ <= 0) return false;
  if (--transactionCount_ > 0) return true;
  if (db().exec("COMMIT TRANSACTION")) return true;
  // A failed COMMIT is rolled back and reported as false; the count is already 0.
  db().exec("ROLLBACK TRANSACTION");
  return false;
}

bool VIVerezidConfigurator::rollback_transaction() {
  if (transactionCount_ <= 0) return false;
  if (--transactionCount_ > 0) return true;  // the outermost level decides
  return db().exec("ROLLBACK TRANSACTION");
}

// ---- manager options and policy ------------------------------------------

bool VIVerezidConfigurator::set_restriction_conn(const std::string& key, const std::string& value) {
  // Also true when no row has that key: the statement ran and changed nothing.
  Statement update(db(), " UPDATE \"configurations\"  SET \"value\" = ?  WHERE \"key\" = ? ");
  require(update, db());
  update.bind(1, value).bind(2, key);
  return run(update);
}

std::optional<std::string> VIVerezidConfigurator::get_restriction_conn(const std::string& key) {
  Statement select(db(), "SELECT \"value\" FROM \"configurations\" WHERE \"key\" = ? ;");
  require(select, db());
  select.bind(1, key);
  // A missing row and a NULL value both give nullopt.
  if (select.step() != SQLITE_ROW || select.isNull(0)) return std::nullopt;
  return select.text(0);
}

bool VIVerezidConfigurator::set_viverezid_param(const std::string& key, const std::string& value) {
  // Prepare or bind may throw; the catch undoes this level before rethrowing.
  if (!begin_transaction()) return false;
  bool ok;
  try {
    Statement insert(db(), "INSERT OR REPLACE INTO manager_option (\"key\",\"value\")VALUES (?,?);");
    require(insert, db());
    insert.bind(1, key).bind(2, value);
    ok = run(insert);
  } catch (...) {
    rollback_transaction();
    throw;
  }
  // A failed insert undoes its level instead of committing it.
  if (!ok) {
    rollback_transaction();
    return false;
  }
  return commit_transaction();
}

std::optional<std::string> VIVerezidConfigurator::get_viverezid_param(const std::string& key) {
  // An empty key throws rather than being looked up.
  if (key.empty()) wrongParameter();
  Statement select(db(), "SELECT \"value\" FROM \"manager_option\" WHERE \"key\" = ? ;");
  require(select, db());
  select.bind(1, key);
  if (select.step() != SQLITE_ROW || select.isNull(0)) return std::nullopt;
  return select.text(0);
}

// ---- manager users --------------------------------------------------------

bool VIVerezidConfigurator::add_viverezid_user(const std::string& name, const std::string& type) {
  VIVerezidLog::log("Adding user '" + name + "'.", "INFO", kModule);
  Statement insert(db(),
                   "INSERT OR REPLACE INTO \"manager_user\" (\"level\", \"name\", \"password\") "
                   "VALUES (?,?,?);");
  require(insert, db());
  // Level 0 for type "admin", 1 for any other; the password starts empty until
  // set_viverezid_user_password.
  insert.bind(1, type == "admin" ? 0LL : 1LL).bind(2, name).bind(3, std::string());
  return run(insert);
}

bool VIVerezidConfigurator::del_viverezid_user(const std::string& name) {
  VIVerezidLog::log("Removing user '" + name + "'.", "INFO", kModule);
  // Removes only the user row; its servers go through del_servers_for_users. True even when no
  // such user exists.
  Statement remove(db(), "DELETE FROM \"manager_user\"WHERE \"name\" = ? ;");
  require(remove, db());
  remove.bind(1, name);
  return run(remove);
}

bool VIVerezidConfigurator::del_servers_for_users(const std::string& name) {
  Statement remove(db(), "DELETE FROM \"server\"WHERE \"user_name\" = ? ;");
  require(remove, db());
  remove.bind(1, name);
  return run(remove);
}

std::vector<std::string> VIVerezidConfigurator::get_viverezid_user_list(int order,
                                                                        SortDirection direction) {
  // Order 2 sorts by level, any other value by name.
  const char* clause = order == 2 ? "ORDER BY \"level\" " : "ORDER BY \"name\" ";
  Statement select(db(), std::string("SELECT \"name\" FROM \"manager_user\" ") + clause +
                             directionWord(direction) + ";");
  require(select, db());
  return column0(select);
}

long long VIVerezidConfigurator::get_viverezid_user_count() {
  VIVerezidLog::log("Counting users.", "DEBUG", kModule);
  Statement select(db(), "SELECT count(*) FROM \"manager_user\" ;");
  require(select, db());
  // No row gives 0.
  return select.step() == SQLITE_ROW ? select.number(0) : 0;
}

std::vector<ManagerUserRow> VIVerezidConfigurator::get_viverezid_user_page(int order, SortDirection direction,
                                                                           long long offset, long long limit) {
  const std::string word = directionWord(direction);
  // Order 2 sorts by level and then by name, both in the same direction.
  const std::string clause = order == 2 ? "ORDER BY \"level\" " + word + ", \"name\" " + word
                                        : "ORDER BY \"name\" " + word;
  // Offset 20 and limit 10 give the 21st to 30th row of that order.
  Statement select(db(), "SELECT \"name\", \"level\" FROM \"manager_user\" " + clause + " LIMIT ? OFFSET ? ;");
  require(select, db());
  select.bind(1, limit).bind(2, offset);
  std::vector<ManagerUserRow> out;
  while (select.step() == SQLITE_ROW) out.push_back({select.text(0), "", select.text(1)});
  return out;
}

std::optional<ManagerUserRow> VIVerezidConfigurator::get_viverezid_user_hashref(
    const std::string& name) {
  if (name.empty()) wrongParameter();
  Statement select(db(),
                   "SELECT \"level\" as level, \"name\" as name, \"password\" as password FROM "
                   "\"manager_user\" WHERE \"name\" = ? ;");
  require(select, db());
  select.bind(1, name);
  if (select.step() != SQLITE_ROW) return std::nullopt;
  // Columns are read as name, password, level to fill the row in that order.
  return ManagerUserRow{select.text(1), select.text(2), select.text(0)};
}

std::optional<bool> VIVerezidConfigurator::is_viverezid_user_admin(const std::string& name) {
  Statement select(db(), "SELECT \"level\" as level FROM \"manager_user\" WHERE \"name\" = ? ;");
  require(select, db());
  select.bind(1, name);
  if (select.step() != SQLITE_ROW || select.isNull(0)) return std::nullopt;
  // Only a stored 0 makes an administrator.
  return select.text(0) == "0";
}

bool VIVerezidConfigurator::set_viverezid_user_password(const std::string& name,
                                                        const std::string& password) {
  VIVerezidLog::log("Setting pass for user '" + name + "'", "INFO", kModule);
  // The stored value is made by VIVerezidLogin::compute_password with an empty first argument.
  const std::string stored = VIVerezidLogin::compute_password("", name, password);
  Statement update(db(), " UPDATE \"manager_user\"  SET \"password\" = ?  WHERE \"name\" = ? ");
  require(update, db());
  update.bind(1, stored).bind(2, name);
  if (!run(update)) return false;
  // Unless exactly one row changed, this throws; zero changes means no user has that name.
  if (sqlite3_changes(db().raw()) != 1) throw Exception::Plain("User '" + name + "' does not exist");
  return true;
}

std::optional<bool> VIVerezidConfigurator::check_viverezid_user_password(
    const std::string& name, const std::string& password) {
  VIVerezidLog::log("Checking user pass for user  '" + name + "'", "INFO", kModule);
  std::string stored;
  {
    Statement select(db(),
                     "SELECT \"password\" as pass FROM \"manager_user\" WHERE \"name\" = ? ;");
    require(select, db());
    select.bind(1, name);
    // An unknown user or a NULL password gives nullopt, apart from the result check_login gives
    // for a wrong password.
    if (select.step() != SQLITE_ROW || select.isNull(0)) return std::nullopt;
    stored = select.text(0);
  }
  return VIVerezidLogin::check_login(name, stored, password);
}

// ---- registered servers ---------------------------------------------------
// The indexes of table server (managerdb/ListSupport.h) give a user's rows
// in the order of their columns; the statements that read a user's rows in
// the order they were stored (first or last match, lists) say ORDER BY
// rowid.

ServerCheck VIVerezidConfigurator::check_vqserver_params(const ServerValues& values) {
  ServerCheck check;
  // A name is checked only when given, and an empty one passes.
  if (values.name && !isPlainName(*values.name))
    check.errors["name"] = "Server name cannot use special chars.";
  // Hostname and port must both be present.
  if (!values.hostname || values.hostname->empty() || !isPlainName(*values.hostname))
    check.errors["hostname"] = "Host name cannot be empty or use special chars.";
  if (!values.portnumber || !isNumber(*values.portnumber))
    check.errors["portnumber"] = "Port number cannot be empty or non-numeric.";
  // ok holds only when no field reported an error.
  check.ok = check.errors.empty();
  return check;
}

std::optional<ServerRow> VIVerezidConfigurator::get_vqserver_hashref(const std::string& serverName,
                                                                     const std::string& managerUser) {
  Statement select(db(),
                   "SELECT \"user_name\", \"hostname\", \"portnumber\" FROM \"server\" WHERE "
                   "\"name\" = ? ;");
  require(select, db());
  select.bind(1, serverName);
  std::optional<ServerRow> found;
  // Every row named serverName is read; the last one owned by managerUser fills the result.
  while (select.step() == SQLITE_ROW)  // the last match wins
    if (select.text(0) == managerUser)
      found = ServerRow{select.text(0), serverName, select.text(1), select.text(2)};
  return found;
}

bool VIVerezidConfigurator::add_vqserver(const std::string& serverName, const ServerValues& values) {
  if (serverName.empty()) wrongParameter();
  // Invalid values insert nothing and return false.
  if (!check_vqserver_params(values).ok) return false;
  Statement insert(db(),
                   "INSERT INTO \"server\" (\"user_name\", \"name\", \"hostname\", \"portnumber\") "
                   "VALUES (?,?,?,?);");
  require(insert, db());
  // A missing user_name is stored as NULL.
  bindValue(insert, 1, values.user_name);
  insert.bind(2, serverName);
  bindValue(insert, 3, values.hostname);
  bindValue(insert, 4, values.portnumber);
  return run(insert);
}

std::vector<std::string> VIVerezidConfigurator::get_vqserver_list_info(
    const std::string& managerUser) {
  Statement select(db(),
                   "SELECT \"name\", \"hostname\", \"portnumber\" FROM \"server\" WHERE "
                   "\"user_name\" = ? ORDER BY rowid");
  require(select, db());
  select.bind(1, managerUser);
  std::vector<std::string> out;
  while (select.step() == SQLITE_ROW)
    out.push_back(select.text(0) + ";" + select.text(1) + ";" + select.text(2));
  return out;
}

std::vector<std::string> VIVerezidConfigurator::get_vqserver_list(const std::string& managerUser,
                                                                  int order,
                                                                  SortDirection direction) {
  // Order 2 sorts by hostname, 3 by portnumber, any other by name.
  const char* clause = order == 2   ? "ORDER BY \"hostname\" "
                       : order == 3 ? "ORDER BY \"portnumber\" "
                                    : "ORDER BY \"name\" ";
  Statement select(db(), std::string("SELECT \"name\" FROM \"server\" WHERE \"user_name\" = ? ") +
                             clause + directionWord(direction) + ";");
  require(select, db());
  select.bind(1, managerUser);
  std::vector<std::string> names = column0(select);
  // The names are logged one by one only when DEBUG logging is on.
  if (VIVerezidLog::enabled("DEBUG"))
    for (const std::string& name : names) VIVerezidLog::log("get_vqserver_list(): " + name, "DEBUG", kModule);
  return names;
}

std::vector<std::string> VIVerezidConfigurator::get_vqserver_hostname_list(
    const std::string& managerUser) {
  Statement select(db(), "SELECT \"hostname\" FROM \"server\" WHERE \"user_name\" = ? ORDER BY rowid;");
  require(select, db());
  select.bind(1, managerUser);
  return column0(select);
}

long long VIVerezidConfigurator::get_vqserver_count(const std::string& managerUser) {
  // The count table is kept by triggers; a database from before it (not
  // yet updated) counts the rows.
  const bool counted = sqlite3_table_column_metadata(db().raw(), "main", ManagerDB::kServerCountTable, nullptr,
                                                     nullptr, nullptr, nullptr, nullptr, nullptr) == SQLITE_OK;
  Statement select(db(), counted ? "SELECT \"entries\" FROM \"server_count\" WHERE \"user_name\" = ? ;"
                                 : "SELECT count(*) FROM \"server\" WHERE \"user_name\" = ? ;");
  require(select, db());
  select.bind(1, managerUser);
  // A user with no count row gives 0.
  return select.step() == SQLITE_ROW ? select.number(0) : 0;
}

std::vector<ServerRow> VIVerezidConfigurator::get_vqserver_page(const std::string& managerUser, int order,
                                                                SortDirection direction, long long offset,
                                                                long long limit) {
  // Each order has an index by user, its column and name (entries end with
  // the rowid), so a page is read straight from it.
  const std::string word = directionWord(direction);
  // Name and then rowid break ties, so the order is total and consecutive pages neither repeat nor
  // skip rows.
  const std::string ties = "\"name\" " + word + ", rowid " + word;
  const std::string clause = order == 2   ? "ORDER BY \"hostname\" " + word + ", " + ties
                             : order == 3 ? "ORDER BY \"portnumber\" " + word + ", " + ties
                                          : "ORDER BY " + ties;
  Statement select(db(), "SELECT \"user_name\", \"name\", \"hostname\", \"portnumber\" FROM \"server\" "
                         "WHERE \"user_name\" = ? " + clause + " LIMIT ? OFFSET ? ;");
  require(select, db());
  select.bind(1, managerUser).bind(2, limit).bind(3, offset);
  std::vector<ServerRow> out;
  while (select.step() == SQLITE_ROW) out.push_back(serverRow(select));
  return out;
}

bool VIVerezidConfigurator::update_vqserver(const std::string& oldName, const ServerValues& values,
                                            const std::string& managerUser) {
  if (!check_vqserver_params(values).ok) return false;
  Statement update(db(),
                   " UPDATE \"server\"  SET \"name\" = ?, \"hostname\" = ? , \"portnumber\" = ?  "
                   "WHERE \"name\" = ? AND \"user_name\" = ? ;");
  require(update, db());
  // An absent or empty new name keeps oldName.
  update.bind(1, values.name && !values.name->empty() ? *values.name : oldName);
  bindValue(update, 2, values.hostname);
  bindValue(update, 3, values.portnumber);
  update.bind(4, oldName).bind(5, managerUser);
  // Also true when no row matched oldName and managerUser.
  return run(update);
}

bool VIVerezidConfigurator::delete_vqserver(const std::string& serverName,
                                            const std::string& managerUser) {
  Statement remove(db(), "DELETE FROM \"server\"WHERE \"name\" = ? AND \"user_name\" = ?;");
  require(remove, db());
  remove.bind(1, serverName).bind(2, managerUser);
  return run(remove);
}

std::optional<ServerRow> VIVerezidConfigurator::search_vqserver(const std::string& managerUser,
                                                                const std::string& host) {
  // The loop also requires column 2 to equal host before taking a row.
  Statement select(db(), "SELECT * FROM \"server\"WHERE \"user_name\" = ? AND \"hostname\" = ? ORDER BY rowid;");
  require(select, db());
  select.bind(1, managerUser).bind(2, host);
  while (select.step() == SQLITE_ROW)  // the first match wins
    if (select.text(2) == host) return serverRow(select);
  return std::nullopt;
}

std::optional<ServerRow> VIVerezidConfigurator::search_vqserver_info(const std::string& host,
                                                                     const std::string& managerUser) {
  // The last match wins: the newest of the user's entries for host, found
  // through the index by user and host (a host of "" also finds entries
  // stored without one, whose host reads as "").
  Statement select(db(), host.empty() ? "SELECT * FROM \"server\"WHERE \"user_name\" = ? AND "
                                        "(\"hostname\" = '' OR \"hostname\" IS NULL) ORDER BY rowid DESC LIMIT 1;"
                                      : "SELECT * FROM \"server\"WHERE \"user_name\" = ? AND \"hostname\" = ? "
                                        "ORDER BY rowid DESC LIMIT 1;");
  require(select, db());
  select.bind(1, managerUser);
  // Only the statement for a non-empty host has a second parameter.
  if (!host.empty()) select.bind(2, host);
  if (select.step() != SQLITE_ROW) return std::nullopt;
  return serverRow(select);
}

// ---- servers connected without registration -------------------------------

// The checks both writers of an unregistered server run first.
bool VIVerezidConfigurator::checkUnregisteredServer(const std::string& server,
                                                    const ServerValues& values) {
  // An empty server name throws before the values are checked.
  if (server.empty()) wrongParameter();
  const bool ok = check_vqserver_params(values).ok;
  VIVerezidLog::log("check_vqserver_params() result for adding '" + server +
                        "' informations to database is " + (ok ? "1" : "0"),
                    "DEBUG", kModule);
  return ok;
}

bool VIVerezidConfigurator::add_vqserver_new(const std::string& server, const ServerValues& values) {
  if (!checkUnregisteredServer(server, values)) return false;
  Statement insert(db(),
                   "INSERT INTO \"server_no_manager\" (\"id\", \"name\", \"hostname\", "
                   "\"portnumber\") VALUES (?,?,?,?);");
  require(insert, db());
  // The id joins CONFIG's "CGI::SessionId" and server, e.g. "abc" and "s1" give "abcs1".
  insert.bind(1, CONFIG.get("CGI::SessionId") + server);
  bindValue(insert, 2, values.name);
  bindValue(insert, 3, values.hostname);
  bindValue(insert, 4, values.portnumber);
  return run(insert);
}

bool VIVerezidConfigurator::update_vqserver_new(const std::string& server,
                                                const ServerValues& values) {
  if (!checkUnregisteredServer(server, values)) return false;
  Statement update(db(),
                   "UPDATE \"server_no_manager\"  SET \"id\" = ?, \"name\" = ?, \"hostname\" = ? "
                   ", \"portnumber\" = ?  WHERE \"id\" = ? ;");
  require(update, db());
  // The same id is both set and matched, so the row stays under the key of the current session and
  // server.
  const std::string id = CONFIG.get("CGI::SessionId") + server;
  update.bind(1, id);
  bindValue(update, 2, values.name);
  bindValue(update, 3, values.hostname);
  bindValue(update, 4, values.portnumber);
  update.bind(5, id);
  return run(update);
}

std::optional<ServerRow> VIVerezidConfigurator::search_connected_vqserver(
    const std::string& sessionId, const std::string& host) {
  Statement select(db(), "SELECT * FROM \"server_no_manager\"WHERE \"id\" = ? ;");
  require(select, db());
  // The id looked up is sessionId followed by host, and a match must also have host in column 2.
  select.bind(1, sessionId + host);
  while (select.step() == SQLITE_ROW)  // the first match wins
    if (select.text(2) == host) return ServerRow{"", select.text(1), select.text(2), select.text(3)};
  return std::nullopt;
}
