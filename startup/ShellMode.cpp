/*
 * Carries out the shell launch. runShellMode reads the first argument by substring and either
 * prints a text to standard error or calls run_setup. run_setup refuses any effective user but
 * root. For --update it first brings both databases forward through updateDatabases. It then forks
 * a login bash that runs the set-up script with the quoted option and waits for it. Version and
 * release are read from CONFIG at each call, and the script path from productRoot.
 */
#include "startup/ShellMode.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "managerdb/DatabaseBootstrap.h"
#include "startup/ConfigStore.h"
#include "startup/Exception/Exceptions.h"
#include "startup/ProductRoot.h"
#include "startup/VIVerezidLog.h"

namespace Main {
namespace {

// Printed after the version line by print_usage.
const char kUsage[] =
    "Usage: vqmanager [Option]\n"
    "\n"
    "Options:\n"
    "\n"
    "--help\n"
    "\n"
    "  Show this message.\n"
    "\n"
    "--info\n"
    "\n"
    "  Show information about VQ Server Manager.\n"
    "\n"
    "--version\n"
    "\n"
    "  Show version of VQ Server Manager.\n"
    "\n"
    "--install\n"
    "\n"
    "  Run the VQ Server Manager install procedure to set\n"
    "  ownership and file permissions.\n"
    "\n"
    "--update\n"
    "\n"
    "  Run the VQ Server Manager update procedure to set\n"
    "  ownership and file permissions, included ownership\n"
    "  of the files accessed by the Apache user according\n"
    "  to the values set for ApacheUname and ApacheGname\n"
    "  in the manager configuration file.\n"
    "\n"
    "--uninstall\n"
    "\n"
    "  Run the VQ Server Manager uninstall procedure to make\n"
    "  a backup of vqmanager DBs and configuration files and\n"
    "  to restore ownership and file permissions.\n"
    "\n";

// A plain substring test, so the option may sit anywhere in the argument: "x--versiony" counts as
// --version.
bool contains(const std::string& text, const char* option) {
  return text.find(option) != std::string::npos;
}

// Texts made only of letters, digits and _ . - / go into the command unquoted.
bool isShellSafe(const std::string& text) {
  for (unsigned char c : text)
    if (!std::isalnum(c) && c != '_' && c != '.' && c != '-' && c != '/') return false;
  return true;
}

// The databases' part of the update: older databases get what new ones
// have. 0, or 1 after a failure (reported on standard error).
int updateDatabases() {
  // The manager database is done before the session database; if the first throws, the second is
  // not tried. Only Exception::Common is caught.
  try {
    ManagerDB::updateManagerDB(CONFIG.get("VIVerezidPathDB"));
    ManagerDB::updateSessionDB(CONFIG.get("CGI::Session.db.path"));
    return 0;
  } catch (const Exception::Common& failure) {
    std::fprintf(stderr, "viverezid: %s\n", failure.text().c_str());
    return 1;
  }
}

}  // namespace

std::string setupScriptPath() { return productRoot() + "/scripts/setup/viverezid"; }

void printVersion() {
  std::fprintf(stderr, "VIVEREZID - Version %s-%s\n\n", CONFIG.get("VERSION").c_str(),
               CONFIG.get("RELEASE").c_str());
}

void print_usage() {
  printVersion();
  std::fputs(kUsage, stderr);
}

void printInfo() {
  std::fprintf(stderr,
               "\n"
               "VIVEREZID - the web administration console of the VQ Server.\n"
               "\n"
               "The vqmanager is a Web application, not intended to be run on the\n"
               "command line. To install your VQ Server Manager, please refer to:\n"
               "%s/share/doc/viverezid/README.md\n"
               "\n",
               productRoot().c_str());
}

std::string shell_quote(const std::vector<std::string>& texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = texts[i];
    std::string quoted;
    // An empty text still has to stand as one word, so it becomes ''.
    if (text.empty()) {
      quoted = "''";
    } else if (isShellSafe(text)) {
      quoted = text;
    } else {
      quoted = "'";
      // Each quote becomes '\'' inside single quotes, so it's gives 'it'\''s'.
      for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
      quoted += "'";
      // The pairs '' left at either end by a leading or trailing quote are dropped: 'x becomes
      // \''x' and a' becomes 'a'\'.
      if (quoted.compare(0, 2, "''") == 0) quoted.erase(0, 2);
      if (quoted.size() >= 2 && quoted.compare(quoted.size() - 2, 2, "''") == 0)
        quoted.erase(quoted.size() - 2);
    }
    if (i) out += ' ';
    out += quoted;
  }
  return out;
}

int run_setup(const std::string& name) {
  const std::string option = "--" + name;
  // Checks the effective user id, so a set-uid start also counts as root.
  if (geteuid() != 0) {
    std::fprintf(stderr, "VQ> 900 VIVEREZID - Version %s-%s\n", CONFIG.get("VERSION").c_str(),
                 CONFIG.get("RELEASE").c_str());
    std::fprintf(stderr, "VQ> 500 ERROR: Only user: root can use option: %s.\n", option.c_str());
    return 1;
  }
  VIVerezidLog::log("function run_setup", "DEBUG");
  // Before the script, which then hands the database files over again.
  const int databaseStatus = option == "--update" ? updateDatabases() : 0;
  const std::string command = shell_quote({setupScriptPath(), option});

  // Flushes every stream before fork, so output still buffered is not written again by the child.
  std::fflush(nullptr);
  pid_t child = fork();
  if (child < 0) throw Exception::Plain(std::string("cannot fork: ") + std::strerror(errno));
  if (child == 0) {
    VIVerezidLog::log("Running run_setup", "DEBUG");
    // A login shell, so the script runs with root's login environment; the option and path go in
    // through shell_quote.
    execl("/bin/bash", "/bin/bash", "--login", "-c", command.c_str(), static_cast<char*>(nullptr));
    std::fprintf(stderr, "viverezid: cannot run /bin/bash: %s\n", std::strerror(errno));
    // _exit leaves the parent's buffers and exit handlers alone; 127 is the status for a command
    // that could not be run.
    _exit(127);
  }
  int status = 0;
  // A wait broken by a signal is started again; any other error gives 1.
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return 1;
  // A non-zero status from the script wins; otherwise the database status counts. A script exiting
  // 0 after a failed update gives 1. A death by signal 15 gives 143.
  if (WIFEXITED(status)) return WEXITSTATUS(status) != 0 ? WEXITSTATUS(status) : databaseStatus;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

int runShellMode(const std::string& arg) {
  // The order decides when several options appear: --help wins over all others. No argument or "0"
  // also shows the usage. Every printing branch, Wrong Parameters included, returns 0.
  if (arg.empty() || arg == "0" || contains(arg, "--help")) {
    print_usage();
  } else if (contains(arg, "--version")) {
    printVersion();
  } else if (contains(arg, "--info")) {
    printInfo();
  } else if (contains(arg, "--install")) {
    return run_setup("install");
  } else if (contains(arg, "--uninstall")) {
    return run_setup("uninstall");
  } else if (contains(arg, "--update")) {
    return run_setup("update");
  } else {
    std::fputs("\nWrong Parameters!\n\n", stderr);
    print_usage();
  }
  return 0;
}

}  // namespace Main
