#include "pages/StatisticsImages.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "link/UniqueFd.h"
#include "serverdata/VQServerData.h"
#include "startup/ConfigStore.h"
#include "startup/Digest.h"
#include "startup/VIVerezidLog.h"
#include "web/RequestContext.h"

namespace StatisticsImages {
namespace {

constexpr std::size_t kOwnerLength = 32;
// The first bytes of every PNG file.
constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

void log(const std::string& text, const char* level = "DEBUG") { VIVerezidLog::log(text, level, "Statistics"); }

std::string systemError() { return std::strerror(errno); }

// Closes a folder listing.
struct FolderCloser {
  void operator()(DIR* folder) const { closedir(folder); }
};

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The leading digits of text (at most most of them, at least one) as a
// number, and the rest of text; nothing when it begins with no digit or
// has too many.
std::optional<std::pair<long long, std::string_view>> leadingNumber(std::string_view text, std::size_t most) {
  std::size_t digits = 0;
  long long number = 0;
  for (; digits < text.size() && isDigit(text[digits]); ++digits) {
    if (digits == most) return std::nullopt;
    number = number * 10 + (text[digits] - '0');
  }
  if (digits == 0) return std::nullopt;
  return std::make_pair(number, text.substr(digits));
}

// The time in a directory name of our own form ("<owner>-<seconds>-<n>",
// or the earlier "<owner>-<seconds>"), or nothing for any other name.
std::optional<long long> stampOf(std::string_view name) {
  if (name.size() <= kOwnerLength + 1 || name[kOwnerLength] != '-') return std::nullopt;
  for (std::size_t i = 0; i < kOwnerLength; ++i)
    if (!isLowerHex(name[i])) return std::nullopt;
  const auto seconds = leadingNumber(name.substr(kOwnerLength + 1), 18);
  if (!seconds) return std::nullopt;
  const std::string_view rest = seconds->second;
  if (rest.empty()) return seconds->first;
  if (rest.front() != '-') return std::nullopt;
  const auto counter = leadingNumber(rest.substr(1), 9);
  if (!counter || !counter->second.empty()) return std::nullopt;
  return seconds->first;
}

// True when root may be cleaned: an absolute path of a directory, not "/".
bool isCleanableRoot(const std::string& root) {
  if (root.empty() || root.front() != '/') return false;
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(root.c_str(), nullptr), &std::free);
  if (!resolved || std::string_view(resolved.get()) == "/") return false;
  struct stat st;
  return stat(resolved.get(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Removes the graph files of the directory name in the folder folderFd,
// then the directory.
void removeDirectory(int folderFd, const std::string& root, const std::string& name) {
  const std::string entry = root + "/" + name;
  UniqueFd directory(openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!directory.valid()) {
    log("deleteStatsImagesDirectory(): can't remove files in " + entry + " " + systemError(), "ERROR");
    return;
  }
  for (const char* graph : kGraphs) {
    const std::string file = std::string(graph) + ".png";
    struct stat st;
    if (fstatat(directory.get(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (unlinkat(directory.get(), file.c_str(), 0) != 0)
      log("deleteStatsImagesDirectory(): can't remove files in " + entry + " " + systemError(), "ERROR");
  }
  if (unlinkat(folderFd, name.c_str(), AT_REMOVEDIR) != 0)
    log("deleteStatsImagesDirectory(): can't remove directory " + entry + " " + systemError(), "ERROR");
}

}  // namespace

std::string ownerOf(const std::string& sessionId) { return Digest::sha256Hex(sessionId).substr(0, kOwnerLength); }

void removeOld(const std::string& root, const std::string& owner, std::time_t now, const std::string& keep,
               int minutes) {
  if (!isCleanableRoot(root)) {
    log("removeOldStatsImagesDirectory(): '" + root + "' is no folder to clean up", "WARNING");
    return;
  }
  std::unique_ptr<DIR, FolderCloser> folder(opendir(root.c_str()));
  if (!folder) {
    log("removeOldStatsImagesDirectory(): can't read " + root + " " + systemError(), "ERROR");
    return;
  }
  const int folderFd = dirfd(folder.get());
  const long long limit = static_cast<long long>(now) - static_cast<long long>(minutes) * 60;
  const long long ownLimit = static_cast<long long>(now) - kOwnGraceSeconds;
  // The names first: the folder is not changed while it is read.
  std::vector<std::string> doomed;
  while (const dirent* entry = readdir(folder.get())) {
    const std::string name = entry->d_name;
    const std::optional<long long> stamp = stampOf(name);
    if (!stamp) continue;
    const bool own = name.compare(0, kOwnerLength, owner) == 0 && owner.size() == kOwnerLength;
    if (!(*stamp < limit || (own && name != keep && *stamp <= ownLimit))) continue;
    struct stat st;
    if (fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
    doomed.push_back(name);
  }
  for (const std::string& name : doomed) {
    log("removeOldStatsImagesDirectory(): removing " + root + "/" + name);
    removeDirectory(folderFd, root, name);
  }
}

}  // namespace StatisticsImages

namespace Actions {
namespace {

using StatisticsImages::log;

// How many directories one browser session may make within one second.
constexpr int kMostPerSecond = 1000;

// Makes the new directory of owner in root, named "<owner>-<now>-<n>" with
// the smallest n from 1 whose name is free: a directory another request
// made is never used again, and nobody waits. Returns its name and an open
// descriptor, or nothing (logged).
std::optional<std::pair<std::string, UniqueFd>> makeDirectory(const std::string& root, const std::string& owner,
                                                              std::time_t now) {
  const std::string stem = owner + "-" + std::to_string(now) + "-";
  for (int n = 1; n <= kMostPerSecond; ++n) {
    const std::string name = stem + std::to_string(n);
    const std::string path = root + "/" + name;
    if (mkdir(path.c_str(), 0755) != 0) {
      if (errno == EEXIST) continue;
      log("can't create tmp statistics directory " + path + " " + StatisticsImages::systemError(), "ERROR");
      return std::nullopt;
    }
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
      log("can't create tmp statistics directory " + path + " " + StatisticsImages::systemError(), "ERROR");
      return std::nullopt;
    }
    return std::make_pair(name, std::move(fd));
  }
  log("can't create tmp statistics directory in " + root + ": the names of this second are taken", "ERROR");
  return std::nullopt;
}

// Writes picture as file in the directory directoryFd.
bool writePicture(int directoryFd, const std::string& path, const std::string& file, const std::string& picture) {
  UniqueFd out(openat(directoryFd, file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  std::size_t done = 0;
  while (out.valid() && done < picture.size()) {
    const ssize_t n = write(out.get(), picture.data() + done, picture.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (out.valid() && done == picture.size() && close(out.release()) == 0) return true;
  log("generateAllStatsImages: cannot create png image " + path + "/" + file + " " + StatisticsImages::systemError(),
      "ERROR");
  return false;
}

std::string sessionOwner() { return StatisticsImages::ownerOf(CONFIG.get("CGI::SessionId")); }

}  // namespace

std::string generateAllStatsImages(BrowserSession& session, const std::string& period, const std::string& timestamp,
                                   const std::string& node) {
  const std::string root = CONFIG.get("StatPathTempFs");
  const std::string owner = sessionOwner();
  const std::time_t now = std::time(nullptr);
  // The new directory is made after the clean-up; one of this second is
  // younger than the grace of the session's own directories anyway.
  removeOldStatsImagesDirectory(now);
  std::optional<std::pair<std::string, UniqueFd>> made = makeDirectory(root, owner, now);
  if (!made) return StatisticsImages::kWriteError;
  const auto& [name, directory] = *made;
  const std::string path = root + "/" + name;

  VQServerData& server = getVQServerData(session);
  for (const char* graph : StatisticsImages::kGraphs) {
    const std::string picture = server.getImage(graph, period, node, timestamp, "");
    if (!picture.starts_with(StatisticsImages::kPngSignature)) {
      log(std::string("generateAllStatsImages: no picture of ") + graph + " for " + period + " of " + node, "ERROR");
      return StatisticsImages::kUnavailable;
    }
    if (!writePicture(directory.get(), path, std::string(graph) + ".png", picture))
      return StatisticsImages::kWriteError;
  }
  return CONFIG.get("StatPathTempWeb") + "/" + name;
}

void removeOldStatsImagesDirectory(std::time_t now, const std::string& newDirectory, int minutes) {
  StatisticsImages::removeOld(CONFIG.get("StatPathTempFs"), sessionOwner(), now, newDirectory, minutes);
}

}  // namespace Actions
