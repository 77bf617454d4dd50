#pragma once
// A handle on one SQLite database file. Statements are prepared once per
// handle and statement text. Database errors are written to standard
// error as they occur; calls report failure by their result.
#include <sqlite3.h>

#include <map>
#include <memory>
#include <string>

class Database {
 public:
  // Opens the file at path. create: make the file when it is missing.
  // Check isOpen() and errorText() afterwards.
  Database(const std::string& path, bool create);
  // For a program that calls SQLite from one thread only (the console: one
  // request, one thread): SQLite then takes no mutexes and keeps no memory
  // statistics. Must come before any other SQLite call of the process.
  static void useFromOneThreadOnly();
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  bool isOpen() const { return db_ != nullptr; }
  // The text of the last error of this handle.
  const std::string& errorText() const { return error_; }
  sqlite3* raw() const { return db_; }
  // The file the handle was opened on.
  const std::string& path() const { return path_; }

  // Runs sql (one or more statements, no results). False on failure.
  bool exec(const std::string& sql);

  // Ends an open transaction without its changes; does nothing when none is
  // open (a failed COMMIT may or may not have ended it).
  void rollback();

  // The prepared statement for sql, reset and with its bindings cleared;
  // nullptr on failure. It stays owned by the handle.
  sqlite3_stmt* prepare(const std::string& sql);

  // Closes the handle now (also done by the destructor).
  void close();

  // Records and reports a failure of the database layer.
  void fail(const char* what);

 private:
  sqlite3* db_ = nullptr;
  std::string path_;
  std::string error_;
  std::map<std::string, sqlite3_stmt*, std::less<>> statements_;
};

// A prepared statement in use: binds by position and is reset when it goes
// out of scope, so that no read lock outlives its step.
class Statement {
 public:
  explicit Statement(Database& db, const std::string& sql) : db_(db), stmt_(db.prepare(sql)) {}
  ~Statement() {
    if (stmt_) sqlite3_reset(stmt_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  explicit operator bool() const { return stmt_ != nullptr; }
  Statement& bind(int index, const std::string& text);
  Statement& bind(int index, long long number);
  Statement& bindNull(int index);
  // SQLITE_ROW, SQLITE_DONE or an error code (already reported).
  int step();
  // Text of column i of the current row ("" for NULL).
  std::string text(int column) const;
  long long number(int column) const;
  bool isNull(int column) const;
  bool isInteger(int column) const;

 private:
  Database& db_;
  sqlite3_stmt* stmt_;
};
