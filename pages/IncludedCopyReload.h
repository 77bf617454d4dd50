#pragma once
// The web server's reload that root runs for the console (the program
// viverezid-reload, allowed through sudo without arguments): the web
// server includes a copy of the console's web server file that only root
// can write, and the reload takes the console's changes over into it only
// when they change nothing but the address restrictions.
#include <cstddef>
#include <string>
#include <vector>

namespace WebServerConf {

// The copy that the web server includes: the product root followed by
// "/share/apache2/manager.conf", in a folder that only root may write.
std::string includedCopyPath();

// The web server's graceful reload: "/usr/sbin/apache2ctl graceful" (or
// apachectl where only that one is there).
std::vector<std::string> gracefulCommand();

// True when the configuration file at path, which names the console's file,
// may be believed by the reload: it is absent (the built-in defaults hold),
// or it is a regular file, not a link, of the running user that no one
// else may write. Otherwise the reason goes to standard error.
bool configurationIsOwn(const std::string& path);

// The largest web server file the reload reads, in bytes.
inline constexpr std::size_t kMaxWebServerFileBytes = 1 << 20;

// Reads the file the console wrote at writtenPath once, without following
// a link (it must be a regular file of at most kMaxWebServerFileBytes);
// reads the copy at copyPath, which must be a regular file of the running
// user in a folder of that user, neither writable by others; checks the
// written text with whyNotIncludable; writes it over the copy (a new file
// in the copy's folder, synced, renamed over it) and runs graceful. True
// then. On any failure the reason goes to standard error, the copy stays or
// is put back as it was, and the result is false. Reloads of several
// requests wait for each other.
bool reloadIncludedCopy(const std::string& writtenPath, const std::string& copyPath,
                        const std::vector<std::string>& graceful);

}  // namespace WebServerConf
