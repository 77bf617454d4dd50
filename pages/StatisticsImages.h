#pragma once
// The statistics pictures of the working server: each visit of the
// statistics page fetches the 13 graphs and writes them as PNG files into a
// fresh directory under the web server's document tree (StatPathTempFs,
// served at StatPathTempWeb), from which the page shows them.
//
// A directory is named "<owner>-<seconds since the epoch>-<n>", where the
// owner is the first 32 hexadecimal digits of the SHA-256 of the
// browser-session id (the id itself is the login token and must not reach
// access logs or Referer headers) and n counts from 1 the directories the
// session made within that second. The clean-up also knows the earlier
// names "<owner>-<seconds>", which an installed console may have left.
// Nothing else in the folder is ever touched.
#include <array>
#include <ctime>
#include <string>

#include "web/BrowserSession.h"

namespace StatisticsImages {

// The graphs, in the order they are fetched; each is written as its name +
// ".png".
inline constexpr std::array<const char*, 13> kGraphs{"cpu",     "procs",   "cmem",     "freemem",  "swap",
                                                     "ioin",    "ioout",   "netrxok",  "nettxok",  "running",
                                                     "suspended", "finished", "failed"};

// The outcomes of a generation that gives no directory.
inline constexpr const char* kWriteError = "Writing statistics db error";
inline constexpr const char* kUnavailable =
    "Cannot generate VQ statistics. Please check your node and server configuration and ensure that both the "
    "vqstat and vqsensor daemons are running.";

// How long a browser session's own newer directories are spared by its next
// generation: the browser loads the pictures after the page, and another
// tab of the same browser may be loading them.
inline constexpr std::time_t kOwnGraceSeconds = 60;

// The owner part of the directory names of a browser session.
std::string ownerOf(const std::string& sessionId);

// Removes, from the folder root, the directories of our own form that are
// older than minutes, and those of owner other than keep that are at least
// kOwnGraceSeconds old: their regular files named after a graph + ".png",
// then the directory itself (which stays, with an error logged, when it
// holds anything else). Symbolic links, other names and other kinds of
// entries are left alone. Does nothing unless root is an absolute path of
// an existing directory other than "/". Failures are only logged.
void removeOld(const std::string& root, const std::string& owner, std::time_t now, const std::string& keep,
               int minutes);

}  // namespace StatisticsImages

namespace Actions {

// Fetches every graph of the working server for the period and node (the
// timestamp is passed on as it is) into a new directory of this browser
// session, after the clean-up. Returns the directory's web path, or
// StatisticsImages::kWriteError when a directory or file cannot be made, or
// StatisticsImages::kUnavailable when an answer is no PNG picture (the
// later graphs are then not fetched). Exceptions of the server connection
// pass on.
std::string generateAllStatsImages(BrowserSession& session, const std::string& period, const std::string& timestamp,
                                   const std::string& node);

// The clean-up of the statistics folder (StatPathTempFs) for this browser
// session (StatisticsImages::removeOld).
void removeOldStatsImagesDirectory(std::time_t now, const std::string& newDirectory = "", int minutes = 30);

}  // namespace Actions
