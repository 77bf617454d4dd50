/*
 * Reads and writes the files of one server's folder: whole texts, lines, the colon-separated
 * accounts and the version text. Files are replaced through a temporary file, and the transcript
 * is appended to. FolderLock serialises connections with an exclusive flock on ".lock", held from
 * its construction until its destruction.
 */
#include "standins/ServerFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace standin {

ServerFolder::ServerFolder(const std::string& dataFolder, const std::string& host,
                           const std::string& port)
    : path_(dataFolder + "/" + host + "_" + port) {}

bool ServerFolder::exists() const {
  struct stat st;
  return stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ServerFolder::file(const std::string& name) const { return path_ + "/" + name; }

std::vector<std::string> ServerFolder::lines(const std::string& name) const {
  std::vector<std::string> result;
  std::ifstream in(file(name));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    result.push_back(line);
  }
  return result;
}

std::optional<std::string> ServerFolder::read(const std::string& name) const {
  std::ifstream in(file(name), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void ServerFolder::write(const std::string& name, const std::string& text) const {
  // The process id in the hidden temporary name keeps two connections to one server from writing
  // the same temporary file.
  std::string temporary = file("." + name + "." + std::to_string(getpid()));
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // On a failed write or rename the temporary file is removed and the old file stays; the caller
    // is not told.
    if (!out.flush()) {
      unlink(temporary.c_str());
      return;
    }
  }
  if (rename(temporary.c_str(), file(name).c_str()) != 0) unlink(temporary.c_str());
}

std::vector<Account> ServerFolder::accounts() const {
  std::vector<Account> result;
  for (const std::string& line : lines("accounts")) {
    // Splitting at the first and the last colon lets a password hold colons; a line with fewer
    // than two colons is skipped.
    std::size_t first = line.find(':'), last = line.rfind(':');
    if (first == std::string::npos || first == last) continue;
    result.push_back(
        Account{line.substr(0, first), line.substr(first + 1, last - first - 1), line.substr(last + 1)});
  }
  return result;
}

std::optional<Account> ServerFolder::account(const std::string& name) const {
  for (const Account& account : accounts())
    if (account.name == name) return account;
  return std::nullopt;
}

void ServerFolder::writeAccounts(const std::vector<Account>& accounts) const {
  std::string text;
  for (const Account& a : accounts) text += a.name + ":" + a.password + ":" + a.level + "\n";
  write("accounts", text);
}

std::string ServerFolder::versionText() const {
  std::vector<std::string> text = lines("version");
  // A missing file or an empty first line gives the default version text.
  return text.empty() || text.front().empty() ? "Version 3.5.0-4" : text.front();
}

bool ServerFolder::isVersionOne() const {
  const std::string text = versionText();
  const std::size_t blank = text.find(' ');
  // Only the character right after the first blank is compared, so "Version 1.5.0" gives true and
  // "Version 3.5.0-4" false.
  return blank != std::string::npos && text.compare(blank + 1, 1, "1") == 0;
}

void ServerFolder::record(const std::string& bytes) const {
  // O_APPEND puts each write at the end of the file; a failure to open or write is ignored.
  int fd = open(file("transcript").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t ignored = ::write(fd, bytes.data(), bytes.size());
  (void)ignored;
  close(fd);
}

void ServerFolder::recordLaunch(const std::vector<std::string>& argv) const {
  std::ofstream out(file("launch"), std::ios::trunc);
  for (const std::string& a : argv) out << a << "\n";
  std::vector<std::string> variables;
  for (char** entry = environ; entry && *entry; ++entry) variables.emplace_back(*entry);
  // Sorted so that the file does not depend on the order of the environment.
  std::sort(variables.begin(), variables.end());
  for (const std::string& variable : variables) out << variable << "\n";
}

FolderLock::FolderLock(const ServerFolder& folder)
    : fd_(open(folder.file(".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
  // When .lock cannot be opened no lock is taken and the work goes on without it. flock is retried
  // when a signal interrupts it.
  if (fd_ < 0) return;
  while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

// Closing the descriptor releases the lock.
FolderLock::~FolderLock() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace standin
