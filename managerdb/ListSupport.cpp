#include "managerdb/ListSupport.h"

namespace ManagerDB {

const std::vector<std::string>& listSupportStatements() {
  static const std::vector<std::string> statements = {
      // The registry of a user by name, host or port (ties by name, then
      // by rowid, which ends every index entry); an entry by its name.
      "CREATE INDEX IF NOT EXISTS server_by_user ON server (\"user_name\", \"name\")",
      "CREATE INDEX IF NOT EXISTS server_by_name ON server (\"name\")",
      "CREATE INDEX IF NOT EXISTS server_by_user_host ON server (\"user_name\", \"hostname\", \"name\")",
      "CREATE INDEX IF NOT EXISTS server_by_user_port ON server (\"user_name\", \"portnumber\", \"name\")",
      // The manager users by level (by name the unique key serves).
      "CREATE INDEX IF NOT EXISTS manager_user_by_level ON manager_user (\"level\", \"name\")",
      // Counting a user's entries in the index would read every one of them.
      "CREATE TABLE IF NOT EXISTS server_count ( \"user_name\" TEXT NOT NULL PRIMARY KEY, "
      "\"entries\" INTEGER NOT NULL )",
      "CREATE TRIGGER IF NOT EXISTS server_count_insert AFTER INSERT ON server "
      "WHEN NEW.\"user_name\" IS NOT NULL BEGIN "
      "INSERT OR IGNORE INTO server_count (\"user_name\", \"entries\") VALUES (NEW.\"user_name\", 0); "
      "UPDATE server_count SET \"entries\" = \"entries\" + 1 WHERE \"user_name\" = NEW.\"user_name\"; END",
      "CREATE TRIGGER IF NOT EXISTS server_count_delete AFTER DELETE ON server "
      "WHEN OLD.\"user_name\" IS NOT NULL BEGIN "
      "UPDATE server_count SET \"entries\" = \"entries\" - 1 WHERE \"user_name\" = OLD.\"user_name\"; END",
      "CREATE TRIGGER IF NOT EXISTS server_count_update AFTER UPDATE OF \"user_name\" ON server BEGIN "
      "UPDATE server_count SET \"entries\" = \"entries\" - 1 WHERE \"user_name\" = OLD.\"user_name\"; "
      "INSERT OR IGNORE INTO server_count (\"user_name\", \"entries\") "
      "SELECT NEW.\"user_name\", 0 WHERE NEW.\"user_name\" IS NOT NULL; "
      "UPDATE server_count SET \"entries\" = \"entries\" + 1 WHERE \"user_name\" = NEW.\"user_name\"; END",
      "DELETE FROM server_count",
      "INSERT INTO server_count (\"user_name\", \"entries\") SELECT \"user_name\", count(*) FROM server "
      "WHERE \"user_name\" IS NOT NULL GROUP BY \"user_name\"",
  };
  return statements;
}

}  // namespace ManagerDB
