#pragma once
// The one accessor of the configuration database: manager users and their
// passwords, manager options, each manager user's registered servers, the
// servers a browser session connected to without registering them, and the
// connection policy key. Works on the process-wide handle CFG_DBH; every
// value passes through a placeholder.
//
// Failures: a statement that cannot be prepared (no handle, no such table)
// throws Exception::Error; a statement that fails as it runs is reported on
// standard error and the operation returns its failure value (false, 0,
// nothing or an empty list). "Wrong parameter" and "User '...' does not
// exist" are thrown as Exception::Plain.
#include <map>
#include <optional>
#include <string>
#include <vector>

class Database;

// Sort direction of the list operations.
enum class SortDirection { Ascending, Descending };

// The values of a server. A missing value is stored as NULL.
struct ServerValues {
  std::optional<std::string> user_name;
  std::optional<std::string> name;
  std::optional<std::string> hostname;
  std::optional<std::string> portnumber;
};

// A row of table server (or of server_no_manager, with user_name holding
// nothing).
struct ServerRow {
  std::string user_name;
  std::string name;
  std::string hostname;
  std::string portnumber;
  bool operator==(const ServerRow&) const = default;
};

// A row of table manager_user.
struct ManagerUserRow {
  std::string name;
  std::string password;
  std::string level;
  bool operator==(const ManagerUserRow&) const = default;
};

// The outcome of check_vqserver_params: ok, and one message per bad field
// ("name", "hostname", "portnumber").
struct ServerCheck {
  bool ok = true;
  std::map<std::string, std::string> errors;
};

class VIVerezidConfigurator {
 public:
  VIVerezidConfigurator() = default;
  VIVerezidConfigurator(const VIVerezidConfigurator&) = delete;
  VIVerezidConfigurator& operator=(const VIVerezidConfigurator&) = delete;

  // The process's object, made on first use.
  static VIVerezidConfigurator& process();

  // Manager options and the connection policy.
  bool set_restriction_conn(const std::string& key, const std::string& value);
  // The stored value of a connection policy key; nothing without a row.
  std::optional<std::string> get_restriction_conn(const std::string& key);
  bool set_viverezid_param(const std::string& key, const std::string& value);
  // The option's value; nothing when it was never written.
  std::optional<std::string> get_viverezid_param(const std::string& key);

  // Manager users. type "admin" makes an administrator (level 0), any other
  // type a manager (level 1); an existing row of that name is replaced and
  // its password emptied.
  bool add_viverezid_user(const std::string& name, const std::string& type);
  bool del_viverezid_user(const std::string& name);
  bool del_servers_for_users(const std::string& name);
  // Names ordered by level (order 2) or by name (any other order).
  std::vector<std::string> get_viverezid_user_list(int order = 1,
                                                   SortDirection direction = SortDirection::Ascending);
  long long get_viverezid_user_count();
  // One page of the user list: at most limit users (all for a negative
  // limit) from position offset of the order of get_viverezid_user_list,
  // ties by name. The rows carry name and level; the password is not read.
  std::vector<ManagerUserRow> get_viverezid_user_page(int order, SortDirection direction, long long offset,
                                                      long long limit);
  // The user's row; nothing when there is none.
  std::optional<ManagerUserRow> get_viverezid_user_hashref(const std::string& name);
  // true for an administrator, false for a manager, nothing without a row.
  std::optional<bool> is_viverezid_user_admin(const std::string& name);
  // Stores a freshly salted password form. true when the row changed; false
  // when the statement failed; throws "User '<name>' does not exist" when
  // no row has that name.
  bool set_viverezid_user_password(const std::string& name, const std::string& password);
  // true when password matches, false when not (an empty stored form never
  // matches), nothing without a row or a stored form.
  std::optional<bool> check_viverezid_user_password(const std::string& name,
                                                    const std::string& password);

  // Registered servers (table server).
  // The last row of that name that belongs to managerUser.
  std::optional<ServerRow> get_vqserver_hashref(const std::string& serverName,
                                                const std::string& managerUser);
  static ServerCheck check_vqserver_params(const ServerValues& values);
  // Inserts the row (user_name from values) when the values pass the check.
  bool add_vqserver(const std::string& serverName, const ServerValues& values);
  // name + ";" + hostname + ";" + portnumber of each of the user's rows.
  std::vector<std::string> get_vqserver_list_info(const std::string& managerUser);
  // Names ordered by hostname (2), portnumber (3) or name (any other order).
  std::vector<std::string> get_vqserver_list(const std::string& managerUser, int order = 1,
                                             SortDirection direction = SortDirection::Ascending);
  std::vector<std::string> get_vqserver_hostname_list(const std::string& managerUser);
  // The number of managerUser's rows.
  long long get_vqserver_count(const std::string& managerUser);
  // One page of managerUser's rows: at most limit rows (all for a negative
  // limit) from position offset of the order of get_vqserver_list, ties by
  // name and then by the order the rows were stored, in the same direction.
  std::vector<ServerRow> get_vqserver_page(const std::string& managerUser, int order, SortDirection direction,
                                           long long offset, long long limit);
  // Changes managerUser's row oldName when the values pass the check; an
  // empty new name keeps the old one.
  bool update_vqserver(const std::string& oldName, const ServerValues& values,
                       const std::string& managerUser);
  bool delete_vqserver(const std::string& serverName, const std::string& managerUser);
  // The user's first row with exactly that host.
  std::optional<ServerRow> search_vqserver(const std::string& managerUser, const std::string& host);
  // The user's last row with exactly that host.
  std::optional<ServerRow> search_vqserver_info(const std::string& host,
                                                const std::string& managerUser);

  // Servers connected without registration (table server_no_manager), filed
  // under the browser-session id (CGI::SessionId) followed by server.
  bool add_vqserver_new(const std::string& server, const ServerValues& values);
  bool update_vqserver_new(const std::string& server, const ServerValues& values);
  // The first row of sessionId + host whose host is exactly host.
  std::optional<ServerRow> search_connected_vqserver(const std::string& sessionId,
                                                     const std::string& host);

  // The number of rows that the last statement changed, inserted or
  // deleted: a statement that ran may still have touched no row.
  long long changed_rows();

  // Nesting transactions: only the outermost begin and commit reach the
  // database. False when the statement failed.
  bool begin_transaction();
  bool commit_transaction();

 private:
  Database& db();
  bool rollback_transaction();
  bool checkUnregisteredServer(const std::string& server, const ServerValues& values);

  int transactionCount_ = 0;
};
