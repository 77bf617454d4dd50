#include "managerdb/DatabaseBootstrap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "managerdb/ListSupport.h"
#include "managerdb/LoginRevocation.h"
#include "managerdb/VIVerezidLogin.h"
#include "startup/ConfigStore.h"
#include "startup/TextFields.h"
#include "startup/Exception/Exceptions.h"
#include "startup/VIVerezidLog.h"

namespace ManagerDB {
namespace {

std::unique_ptr<Database> configurationHandle;
// The configuration database that CFG_DBH() opens when first asked for.
std::string configurationToOpen;
std::string tableName = "sessions";

// With the effective user's rights, in one system call.
bool mayAccess(const std::string& path, int mode) { return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0; }

std::vector<std::string> schemaStatements(const std::string& schema) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= schema.size()) {
    std::size_t end = schema.find(';', start);
    std::string piece = schema.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.back()))) piece.pop_back();
    if (!piece.empty()) pieces.push_back(piece);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return pieces;
}

// Puts the finished file at tmp in place at path unless path exists by now.
bool moveIntoPlace(const std::string& tmp, const std::string& path) {
  if (link(tmp.c_str(), path.c_str()) == 0) {
    unlink(tmp.c_str());
    return true;
  }
  int linkError = errno;
  if (linkError != EEXIST &&
      renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  int error = linkError == EEXIST ? EEXIST : errno;
  unlink(tmp.c_str());
  if (error == EEXIST) return false;  // a parallel request was first
  throw Exception::Error("main: cannot create '" + path + "': " + std::strerror(error));
}

// How a new database file keeps its journal.
enum class Journal { Rollback, WriteAheadLog };

// Builds the file from the schema's statements and then the whole
// statements of more.
bool createDatabase(const std::string& path, const std::string& schema, const std::vector<std::string>& more = {},
                    Journal journal = Journal::Rollback) {
  const std::string directory = _dirname(path);
  if (!mayAccess(directory, W_OK))
    throw Exception::Error("main: cannot write directory '" + directory + "': " + std::strerror(errno));

  std::string tmp = path + ".new-XXXXXX";
  int fd = mkstemp(tmp.data());  // mode 0600: the file holds password hashes
  if (fd < 0) throw Exception::Error("main: cannot write directory '" + directory + "': " + std::strerror(errno));
  close(fd);

  auto discard = [&tmp] {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) unlink((tmp + suffix).c_str());
  };
  {
    Database db(tmp, false);
    if (!db.isOpen()) {
      discard();
      throw Exception::Error("Connection to VIVerezid DB failed: " + db.errorText());
    }
    db.exec("BEGIN");
    std::vector<std::string> statements = schemaStatements(schema);
    statements.insert(statements.end(), more.begin(), more.end());
    for (const std::string& statement : statements) {
      if (!db.exec(statement)) {
        std::string reason = db.errorText();
        db.close();
        discard();
        throw Exception::Error("main: cannot execute query: " + statement + " : " + reason);
      }
    }
    if (!db.exec("COMMIT")) {
      std::string reason = db.errorText();
      db.close();
      discard();
      throw Exception::Error("main: cannot execute query: COMMIT : " + reason);
    }
    // The file shows up already in write-ahead-log mode, which it keeps:
    // first requests that open it side by side have nothing to switch (a
    // switch needs the file to itself, and one of them would be refused).
    // Closing the only handle empties the log and removes it.
    if (journal == Journal::WriteAheadLog && !db.exec("PRAGMA journal_mode=WAL")) {
      std::string reason = db.errorText();
      db.close();
      discard();
      throw Exception::Error("main: cannot execute query: PRAGMA journal_mode=WAL : " + reason);
    }
  }
  return moveIntoPlace(tmp, path);
}

void createIfMissing(const std::string& path, bool (*create)(const std::string&)) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return;
  if (create(path)) VIVerezidLog::log("Creating VQ Server Manager database file", "INFO");
}

// Makes table with create when the session database lacks it. Asks the
// schema that the handle has read anyway, without a statement.
void ensureTable(Database& db, const std::string& table, const std::string& create) {
  const int found = sqlite3_table_column_metadata(db.raw(), "main", table.c_str(), nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr);
  if (found != SQLITE_ERROR) return;  // there, or the schema cannot be read (the next statement says why)
  if (db.exec(create)) VIVerezidLog::log("Created table '" + table + "' in the session database", "INFO");
}

// A session database that was moved or made by hand may lack its table;
// every record would then be lost without a word. One made by an earlier
// version lacks the generations of ended logins.
void ensureSessionTables(Database& db, const std::string& table) {
  std::string quoted = "\"";
  for (char c : table) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  quoted += "\"";
  ensureTable(db, table,
              "CREATE TABLE IF NOT EXISTS " + quoted + " ( id CHAR(32) NOT NULL UNIQUE, a_session TEXT NOT NULL )");
  ensureTable(db, LoginRevocation::kTable, LoginRevocation::createStatement());
}

// A session database at a path the bootstrap did not make (a moved
// CGI::Session.db.path) is made private, like the bootstrap's own files.
void createPrivateFileIfMissing(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) close(fd);
}

// Pages of write-ahead log after which a commit empties the log.
constexpr int kLogPagesBeforeCheckpoint = 100;

// After each commit: once the log holds kLogPagesBeforeCheckpoint pages,
// copies them into the database and empties the log.
int checkpointLongLog(void*, sqlite3* db, const char* name, int pages) {
  if (pages >= kLogPagesBeforeCheckpoint) sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  return SQLITE_OK;
}

// Asks for write-ahead logging: the journal mode that the database has
// then ("" when the pragma fails).
std::string switchToWriteAheadLog(Database& db) {
  Statement pragma(db, "PRAGMA journal_mode=WAL");
  return pragma && pragma.step() == SQLITE_ROW ? pragma.text(0) : std::string();
}

// Write-ahead logging with synchronous=NORMAL: a commit costs no fsync, and
// a power loss can only take back the last commits, never damage the file.
// Every request is a process of its own, which shapes the checkpoints: the
// one SQLite runs when the last handle closes would cost every writing
// request its fsyncs, and its automatic one never lets the log shrink (each
// new process finds the log unchecked again), so the log would grow for
// ever and every request would read all of it when it opens the database.
// So the log is emptied once it is long, by whichever commit finds it so.
// A rollback journal keeps full syncs.
void useWriteAheadLog(Database& db) {
  const std::string mode = switchToWriteAheadLog(db);
  if (mode != "wal") {
    VIVerezidLog::log("The session database stays in journal mode '" + mode + "'", "WARNING");
    return;
  }
  db.exec("PRAGMA synchronous=NORMAL");
  sqlite3_db_config(db.raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_wal_hook(db.raw(), checkpointLongLog, nullptr);
}

}  // namespace

std::string _dirname(const std::string& path) {
  std::vector<std::string> pieces = TextFields::split(path, '/');
  if (!pieces.empty()) pieces.pop_back();
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) out += (i ? "/" : "") + pieces[i];
  return out;
}

std::string getDBSchema() {
  const std::string stored =
      VIVerezidLogin::compute_password("", kInitialUser, kInitialPassword);
  const std::string user = kInitialUser;
  return "CREATE TABLE manager_option ( \"key\" TEXT NOT NULL UNIQUE, \"value\" TEXT );\n\n"
         "CREATE TABLE manager_user ( \"level\" INTEGER DEFAULT 1, \"name\" TEXT NOT NULL UNIQUE, "
         "\"password\" TEXT );\n\n"
         "CREATE TABLE server ( \"user_name\" TEXT, \"name\" TEXT CHECK (\"name\" != ''), "
         "\"hostname\" TEXT, \"portnumber\" INTEGER );\n\n"
         "CREATE TABLE server_no_manager ( id TEXT NOT NULL, \"name\" TEXT CHECK (\"name\" != ''), "
         "\"hostname\" TEXT, \"portnumber\" INTEGER );\n\n"
         "CREATE TABLE configurations ( \"key\" TEXT NOT NULL UNIQUE, \"value\" TEXT);\n\n"
         "INSERT INTO manager_user (\"level\", \"name\", \"password\") VALUES (0, '" + user +
         "', '" + stored + "');\n\n"
         "INSERT INTO server (\"user_name\", \"name\", \"hostname\", \"portnumber\") VALUES ('" +
         user + "', 'localhost', 'localhost', 22);\n\n"
         "INSERT INTO  configurations(\"key\", \"value\") VALUES ('allowManagerConfig', "
         "'Allow_All_Servers');\n\n";
}

std::string getSessionDBSchema() {
  return "CREATE TABLE sessions ( id CHAR(32) NOT NULL UNIQUE, a_session TEXT NOT NULL );\n\n";
}

bool createManagerDB(const std::string& path) {
  return createDatabase(path, getDBSchema(), listSupportStatements());
}

bool createManagerSessionDB(const std::string& path) {
  return createDatabase(path, getSessionDBSchema(), {LoginRevocation::createStatement()}, Journal::WriteAheadLog);
}

void updateManagerDB(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return;  // the first request makes it whole
  Database db(path, false);
  if (!db.isOpen()) throw Exception::Error("Connection to VIVerezid DB failed: " + db.errorText());
  auto failed = [&db](const std::string& statement) {
    const std::string reason = db.errorText();
    db.exec("ROLLBACK");
    return Exception::Error("main: cannot execute query: " + statement + " : " + reason);
  };
  if (!db.exec("BEGIN IMMEDIATE")) throw failed("BEGIN IMMEDIATE");
  for (const std::string& statement : listSupportStatements())
    if (!db.exec(statement)) throw failed(statement);
  if (!db.exec("COMMIT")) throw failed("COMMIT");
}

void bootstrap() {
  const std::string path = CONFIG.get("VIVerezidPathDB");
  createIfMissing(path, createManagerDB);
  createIfMissing(CONFIG.get("VIVEREZID_PATH_SESS_DB"), createManagerSessionDB);

  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    throw Exception::Error("Cannot stat VIVerezid configuration database: file " + path + ": " +
                           std::strerror(errno));
  if (!S_ISREG(st.st_mode))
    throw Exception::Error("Cannot stat VIVerezid configuration database: file " + path + ": " +
                           (S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "Not a regular file"));
  if (!mayAccess(path, R_OK))
    throw Exception::Error("Configuration database file '" + path +
                           "' is not readable (wrong permissions?).");
  if (!mayAccess(path, W_OK))
    throw Exception::Error("Configuration database file '" + path +
                           "' is not writeable (wrong permissions?).");
  const std::string directory = _dirname(path);
  if (!mayAccess(directory, W_OK))
    throw Exception::Error("Directory '" + directory + "' is not writable.");

  configurationHandle.reset();
  configurationToOpen = path;
}

void updateSessionDB(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return;  // the first request makes it
  Database db(path, false);
  if (!db.isOpen()) throw Exception::Error("Cannot connect: " + db.errorText());
  if (switchToWriteAheadLog(db) != "wal")
    throw Exception::Error("cannot put the session database '" + path + "' in write-ahead log mode: " +
                           db.errorText());
  if (!db.exec(LoginRevocation::createStatement()))
    throw Exception::Error("main: cannot execute query: " + LoginRevocation::createStatement() + " : " +
                           db.errorText());
}

const std::string& sessionTableName() { return tableName; }

Database& DBSessionInit() {
  tableName = CONFIG.get("CGI::Session.db.tablename");
  const std::string path = CONFIG.get("CGI::Session.db.path");
  createPrivateFileIfMissing(path);
  auto handle = std::make_unique<Database>(path, true);
  if (!handle->isOpen()) throw Exception::Error("Cannot connect: " + handle->errorText());
  useWriteAheadLog(*handle);
  ensureSessionTables(*handle, tableName);
  auto& slot = DBHandlerPool()["cgisession"];
  slot = std::move(handle);
  return *slot;
}

Database* CFG_DBH() {
  if (!configurationHandle && !configurationToOpen.empty()) {
    auto handle = std::make_unique<Database>(configurationToOpen, false);
    configurationToOpen.clear();
    if (!handle->isOpen())
      throw Exception::Error("Connection to VIVerezid DB failed: " + handle->errorText());
    configurationHandle = std::move(handle);
  }
  return configurationHandle.get();
}

Database* openCFG_DBH() { return configurationHandle.get(); }

void setCFG_DBH(std::unique_ptr<Database> handle) {
  configurationHandle = std::move(handle);
  configurationToOpen.clear();
}

std::map<std::string, std::unique_ptr<Database>>& DBHandlerPool() {
  static std::map<std::string, std::unique_ptr<Database>> pool;
  return pool;
}

void closeAll() {
  auto closeOne = [](Database* handle) {
    if (!handle) return;
    handle->rollback();
    handle->close();
  };
  closeOne(openCFG_DBH());
  for (auto& entry : DBHandlerPool()) closeOne(entry.second.get());
}

}  // namespace ManagerDB
