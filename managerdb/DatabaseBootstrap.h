#pragma once
// The two database files of the console: the configuration database
// (manager users, options, servers, connection policy) and the session
// database (serialized records). Creates missing files with their schema
// and initial rows, checks the configuration database and opens the
// process-wide handles.
#include <map>
#include <memory>
#include <string>

#include "managerdb/Database.h"

namespace ManagerDB {

// The CGI start-up step: creates missing database files, checks the
// configuration database file and its directory, and makes CFG_DBH that
// file's handle, opened when first asked for (a page that never reads the
// configuration spares the opening). Throws Exception::Error with the
// failure's text.
void bootstrap();

// Creates the configuration database at path with getDBSchema() and the
// list support (managerdb/ListSupport.h). The file is built aside and
// moved into place only when path is still free, so a parallel first
// request never sees a half-made file. Returns true when this call's file
// landed.
bool createManagerDB(const std::string& path);
// The same for the session database with getSessionDBSchema() and the
// table of ended logins (managerdb/LoginRevocation.h), made in
// write-ahead-log mode.
bool createManagerSessionDB(const std::string& path);

// Gives the configuration database at path what a new one has beyond
// getDBSchema() (the list support), in one transaction; nothing when there
// is no file yet. The update of shell mode runs it. Throws
// Exception::Error.
void updateManagerDB(const std::string& path);
// Puts an existing session database made by an earlier version into the
// write-ahead log mode that a new one is made in, so that no request has to
// switch it while others use it, and gives it the table of ended logins.
// Throws Exception::Error when it cannot.
void updateSessionDB(const std::string& path);

// Schema texts: statements each ended by ";" and two line breaks. The
// configuration schema holds the initial rows, with a freshly salted
// stored form of the initial administrator password.
std::string getDBSchema();
std::string getSessionDBSchema();

// The initial administrator's name and password.
inline constexpr const char* kInitialUser = "viverezid";
inline constexpr const char* kInitialPassword = "viverezid";

// path up to its last "/", without it ("" for "/x" and for "x").
std::string _dirname(const std::string& path);

// Opens the session database at CGI::Session.db.path (creating a missing
// file with mode 0600, and its table and the table of ended logins when the
// file lacks them) in write-ahead-log mode, stores the handle as
// DBHandlerPool entry "cgisession" and returns it.
Database& DBSessionInit();
// The table name of the session store (CGI::Session.db.tablename).
const std::string& sessionTableName();

// The configuration database handle, opened now if the bootstrap left it
// to be; nullptr before the bootstrap. Throws Exception::Error when the
// opening fails.
Database* CFG_DBH();
// The configuration database handle if it is open, without opening it.
Database* openCFG_DBH();
// Replaces (or, with nullptr, closes) the configuration database handle.
void setCFG_DBH(std::unique_ptr<Database> handle);

// Open handles by name; "cgisession" is the session database.
std::map<std::string, std::unique_ptr<Database>>& DBHandlerPool();

// Closes the configuration database and every pooled handle, each after
// rolling back a transaction left open. The handles stay in place, closed.
void closeAll();

}  // namespace ManagerDB
