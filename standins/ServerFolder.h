#pragma once
// The state of one simulated server (one host and port), kept in files of
// its own folder "<data folder>/<host>_<port>" so that it lasts across
// connections and tests can seed and read it:
//   accounts    "name:password:level" per line (level "user" or "admin"):
//               the accounts that may log in, with their VQ password
//   version     the version text of the greeting (default "Version 3.5.0-4");
//               a version 1 server ("Version 1.5.0") does not know the
//               commands rulelist, ruleadd and ruledel, nor the configure
//               actions getdefaultkeyvalue, nodelistkeyvalues and
//               nodelistkeydescriptions
//   users, nodes, sessions, messages, rules, configuration,
//   node-configuration
//               the server's data, see State.h
//   faults      fault modes, see Faults.h
//   transcript  every line received, byte for byte, appended
//   launch      the argument vector of the last start, one per line, then
//               its environment, one "NAME=value" per line in sorted order
//   .lock       locked while a reply is worked out, so that connections to
//               one server change its files one after the other
// The server exists when its folder exists.
#include <optional>
#include <string>
#include <vector>

namespace standin {

struct Account {
  std::string name;
  std::string password;
  std::string level;
};

class ServerFolder {
 public:
  ServerFolder(const std::string& dataFolder, const std::string& host, const std::string& port);

  bool exists() const;
  const std::string& path() const { return path_; }
  // path + "/" + name
  std::string file(const std::string& name) const;

  std::optional<Account> account(const std::string& name) const;
  // Every account, in file order.
  std::vector<Account> accounts() const;
  // Replaces the accounts file.
  void writeAccounts(const std::vector<Account>& accounts) const;
  std::string versionText() const;
  // True when the version (the second word of versionText) is 1: such a
  // server knows no profile rules, no default values and no nodes'
  // configuration.
  bool isVersionOne() const;
  // The lines of a file, without their line ends (none when it is missing).
  std::vector<std::string> lines(const std::string& name) const;
  // The whole text of a file, or nothing when it is missing.
  std::optional<std::string> read(const std::string& name) const;
  // Replaces a file at once (a reader sees the old or the new text).
  void write(const std::string& name, const std::string& text) const;

  // Appends raw bytes to the transcript.
  void record(const std::string& bytes) const;
  // Writes the launch file.
  void recordLaunch(const std::vector<std::string>& argv) const;

 private:
  std::string path_;
};

// Holds the folder's ".lock" exclusively for its lifetime.
class FolderLock {
 public:
  explicit FolderLock(const ServerFolder& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_;
};

}  // namespace standin
