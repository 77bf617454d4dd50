#include "standins/ServerFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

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

std::optional<Account> ServerFolder::account(const std::string& name) const {
  for (const std::string& line : lines("accounts")) {
    std::size_t first = line.find(':'), last = line.rfind(':');
    if (first == std::string::npos || first == last) continue;
    if (line.substr(0, first) != name) continue;
    return Account{name, line.substr(first + 1, last - first - 1), line.substr(last + 1)};
  }
  return std::nullopt;
}

std::string ServerFolder::versionText() const {
  std::vector<std::string> text = lines("version");
  return text.empty() || text.front().empty() ? "Version 3.5.0-4" : text.front();
}

void ServerFolder::record(const std::string& bytes) const {
  int fd = open(file("transcript").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t ignored = write(fd, bytes.data(), bytes.size());
  (void)ignored;
  close(fd);
}

void ServerFolder::recordLaunch(const std::vector<std::string>& argv) const {
  std::ofstream out(file("launch"), std::ios::trunc);
  for (const std::string& a : argv) out << a << "\n";
  const char* libraryPath = std::getenv("LD_LIBRARY_PATH");
  out << (libraryPath ? "LD_LIBRARY_PATH=" + std::string(libraryPath) : "LD_LIBRARY_PATH unset")
      << "\n";
}

}  // namespace standin
