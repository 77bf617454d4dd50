/*
 * Starts the test build of the program, or any other program, as a child with a chosen argument
 * list, a small rebuilt environment and optional standard input, and collects its exit status and
 * both output streams. TestTree makes a private root under TMPDIR (or /tmp), and tests pass paths
 * inside it to runViverezid, which turns RunOptions into CGI variables plus VIVEREZID_TEST_ROOT
 * and hands everything to spawn. spawn is the one place that forks. It feeds input and drains
 * output through pipes with poll until both output pipes close or a deadline passes, then reaps
 * the child. runProgram takes the same route for helper programs, without the tree or the CGI
 * variables.
 */
#include "tests/support/CgiRunner.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {
namespace {

// Callback for nftw: removes each entry and returns 0 so the walk goes on even when a removal
// fails; with FTW_DEPTH a folder is visited after its contents, so it is already empty when it is
// removed.
int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;
}

// Makes every folder along dir, like mkdir -p, ignoring mkdir errors such as a folder that already
// exists. For "/tmp/a/b" the pieces are "", "tmp", "a" and "b": the empty first piece only adds
// the leading slash to partial, then "/tmp/", "/tmp/a/" and "/tmp/a/b/" are made in turn.
void makeDirs(const std::string& dir) {
  std::string partial;
  std::stringstream parts(dir);
  std::string piece;
  while (std::getline(parts, piece, '/')) {
    partial += piece + "/";
    if (piece.empty()) continue;
    mkdir(partial.c_str(), 0755);
  }
}

// Seconds on the monotonic clock as a double, so deadlines are not moved by changes to the wall
// clock.
double now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// The PATH of every run.
const char kSearchPath[] = "/usr/local/bin:/usr/bin:/bin";

// A program name without "/" is looked for along kSearchPath.
std::string programPath(const std::string& name) {
  // A name holding a slash is used as given, whether relative or absolute.
  if (name.find('/') != std::string::npos) return name;
  std::stringstream dirs(kSearchPath);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = dir + "/" + name;
    // The first folder in kSearchPath order holding an entry this process may execute wins; when
    // none does, the bare name goes to execve, which then fails and the child exits with 127.
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return name;
}

// Forks argv with env, feeds input, collects both outputs, and kills the
// child when it outlives the timeout.
RunResult spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                const std::string& input, bool asNobody, int timeoutSeconds,
                std::function<bool()> killWhen = nullptr, bool senderStays = false) {
  // Everything the child needs is made before the fork: between fork and
  // exec it only calls async-signal-safe functions, so runs may be started
  // from several threads at once.
  const std::string program = programPath(argv.at(0));
  // execve wants mutable char* arrays ending in a null pointer; these pointers refer into program,
  // argv and env, which stay alive until spawn returns.
  std::vector<char*> args, envp;
  args.push_back(const_cast<char*>(program.c_str()));
  for (std::size_t i = 1; i < argv.size(); ++i) args.push_back(const_cast<char*>(argv[i].c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  // O_CLOEXEC keeps these pipes out of any child that another thread forks at the same time; dup2
  // onto 0, 1 and 2 makes copies without that flag, so the program still receives them.
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    signal(SIGPIPE, SIG_DFL);  // the runner ignores it; the program must not inherit that
    // Supplementary groups and the group are dropped before the user, because after setuid the
    // process can no longer change them; any failure ends the child with 126, which is distinct
    // from the 127 of a failed exec.
    if (asNobody && (setgroups(0, nullptr) != 0 || setgid(kNobodyId) != 0 || setuid(kNobodyId) != 0))
      _exit(126);
    execve(program.c_str(), args.data(), envp.data());
    _exit(127);
  }
  // The parent closes the child's ends so that end of file on out and err arrives once the child,
  // and anything it passed them to, has closed them.
  close(in[0]);
  close(out[1]);
  close(err[1]);

  RunResult result;
  std::size_t written = 0;
  int inFd = in[1];
  int heldInput = -1;  // the open end of a sender that stays
  // This duplicate of the write end survives the closing of inFd below, so the child sees no end
  // of file on its standard input until the run is over.
  if (senderStays) heldInput = fcntl(inFd, F_DUPFD_CLOEXEC, 0);
  // With no input, standard input is closed at once and the program reads end of file straight
  // away, unless senderStays holds a copy.
  if (input.empty()) {
    close(inFd);
    inFd = -1;
  } else {
    // Non-blocking, so a write to a full pipe returns after part of the data instead of stalling
    // the loop that must also drain the outputs.
    fcntl(inFd, F_SETFL, O_NONBLOCK);
  }
  // With SIGPIPE ignored, a write to a child that closed its input fails with EPIPE; that closes
  // inFd below instead of killing the test process.
  signal(SIGPIPE, SIG_IGN);
  const double deadline = now() + timeoutSeconds;
  bool outOpen = true, errOpen = true;
  // Loops while either output pipe is open; input is written only during this loop, so any input
  // still unwritten when both outputs close is dropped.
  while (outOpen || errOpen) {
    pollfd fds[3];
    int n = 0;
    if (outOpen) fds[n++] = {out[0], POLLIN, 0};
    if (errOpen) fds[n++] = {err[0], POLLIN, 0};
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    // Milliseconds left to the deadline; with a timeout of 60 and 2.5 seconds gone this is 57500.
    int left = static_cast<int>((deadline - now()) * 1000);
    if (left <= 0) {
      kill(pid, SIGKILL);
      result.timedOut = true;
      break;
    }
    // killWhen is checked once per pass and cleared after it fires, so SIGKILL is sent only once;
    // the poll wait is cut to 5 ms so the check comes that often.
    if (killWhen) {
      if (killWhen()) {
        kill(pid, SIGKILL);
        killWhen = nullptr;
      }
      left = std::min(left, 5);
    }
    // A poll interrupted by a signal just starts another pass; any other poll error leaves the
    // loop with whatever has been read so far.
    if (poll(fds, n, left) < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      // Writes as much of the remaining input as the pipe takes; the input end is closed once
      // everything is written or a write fails, which gives the program end of file.
      if (fds[i].fd == inFd) {
        ssize_t w = write(inFd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w < 0 || written == input.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      // Reads at most 64 KiB per ready pipe per pass; a read of 0 (end of file) or an error marks
      // that pipe closed.
      char buffer[65536];
      ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
      bool isOut = fds[i].fd == out[0];
      if (r <= 0) {
        (isOut ? outOpen : errOpen) = false;
      } else {
        (isOut ? result.out : result.err).append(buffer, static_cast<std::size_t>(r));
      }
    }
  }
  // Closing the parent's input end here lets a child still reading its standard input see end of
  // file.
  if (inFd >= 0) close(inFd);
  if (heldInput >= 0) close(heldInput);
  close(out[0]);
  close(err[0]);
  int status = 0;
  // Output closed: the child is ending (or was killed); wait for it, but
  // never for ever (a child that handed its output to a grandchild).
  while (true) {
    // After a timeout the child has already been sent SIGKILL, so a blocking wait is sure to end;
    // otherwise it is polled every millisecond until the same deadline, then killed and waited
    // for.
    pid_t done = waitpid(pid, &status, result.timedOut ? 0 : WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) break;
    if (now() > deadline) {
      kill(pid, SIGKILL);
      result.timedOut = true;
      waitpid(pid, &status, 0);
      break;
    }
    usleep(1000);
  }
  // An exit gives its code and a signal gives 128 plus the signal number, as a shell reports it;
  // SIGKILL thus gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// Only PATH and the test process's sanitizer option variables are passed on, so runs do not depend
// on the environment the tests were started in.
std::vector<std::string> baseEnvironment() {
  std::vector<std::string> env = {std::string("PATH=") + kSearchPath};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
  return env;
}

}  // namespace

TestTree::TestTree() {
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp replaces the six X's in place in pattern's buffer to make a folder with a unique name.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/viverezid-test-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  // mkdtemp creates the folder with mode 0700; opening it to 0755 lets runs as kNobodyId reach the
  // tree.
  chmod(root_.c_str(), 0755);
  for (const char* dir : {"etc", "var/db/manager", "share/htdocs/viverezid/templates",
                          "share/htdocs/viverezid/images/stats/tmp", "scripts/setup", "bin"})
    makeDirs(path(dir));
}

TestTree::~TestTree() {
  // Setting VIVEREZID_KEEP_TEST_TREES to any value leaves the tree in place for inspection.
  if (std::getenv("VIVEREZID_KEEP_TEST_TREES")) return;
  // FTW_PHYS removes symbolic links themselves instead of following them, and 16 caps how many
  // folders nftw holds open at once.
  nftw(root_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TestTree::path(const std::string& relative) const { return root_ + "/" + relative; }

void TestTree::writeFile(const std::string& relative, const std::string& contents, int mode) const {
  std::string full = path(relative);
  // The folders up to the last slash are made first; the stream closes at the end of the inner
  // block, so the contents are on disk before the mode is set.
  makeDirs(full.substr(0, full.rfind('/')));
  {
    std::ofstream f(full, std::ios::binary | std::ios::trunc);
    f << contents;
  }
  chmod(full.c_str(), static_cast<mode_t>(mode));
}

std::string TestTree::readFile(const std::string& relative) const {
  // A file that is missing reads as an empty string, with no error raised.
  std::ifstream f(path(relative), std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void TestTree::giveToNobody(const std::string& relative) const {
  // Changing the owner normally needs root; a failure throws with the full path.
  if (::chown(path(relative).c_str(), kNobodyId, kNobodyId) != 0)
    throw std::runtime_error("chown failed: " + path(relative));
}

void TestTree::giveDatabasesToNobody() const {
  // Files are handed over before the folder itself; only the top level of var/db/manager is
  // covered, because directoryEntries does not descend.
  for (const std::string& file : directoryEntries(path("var/db/manager"))) giveToNobody("var/db/manager/" + file);
  giveToNobody("var/db/manager");
}

bool TestTree::exists(const std::string& relative) const {
  struct stat st;
  // lstat makes a dangling symbolic link count as existing.
  return lstat(path(relative).c_str(), &st) == 0;
}

namespace {

// True when any user may run the program at path: every folder on the way
// and the file itself are executable for others.
bool runnableByAnyone(const std::string& path) {
  struct stat st;
  // Checks each prefix that ends before a slash, starting the search at 1 so the root itself is
  // skipped; for "/a/b/p" it stats "/a" and "/a/b", then the file.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    if (stat(path.substr(0, slash).c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
  return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXOTH);
}

// The executable for a run. An unprivileged run gets a copy inside the
// tree when the build folder is closed to other users.
std::string executableFor(const TestTree& tree, bool asNobody) {
  const std::string built = VIVEREZID_TEST_EXE;
  // When others can reach the build's executable it is used directly; otherwise a copy is made
  // once per tree under bin and reused for as long as it stays executable.
  if (!asNobody || runnableByAnyone(built)) return built;
  const std::string copy = tree.path("bin/viverezid-test");
  if (access(copy.c_str(), X_OK) != 0) {
    {
      std::ifstream from(built, std::ios::binary);
      std::ofstream to(copy, std::ios::binary | std::ios::trunc);
      to << from.rdbuf();
    }
    chmod(copy.c_str(), 0755);
  }
  return copy;
}

}  // namespace

RunResult runViverezid(const TestTree& tree, const RunOptions& options) {
  std::vector<std::string> argv = {executableFor(tree, options.asNobody)};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  // Variables are layered in a map: the test root, then the CGI defaults, then options.env, so a
  // caller's value replaces a default of the same name; the sorted result is appended after
  // baseEnvironment's entries.
  std::map<std::string, std::string> vars;
  vars["VIVEREZID_TEST_ROOT"] = tree.root();
  if (options.cgi) {
    vars["SCRIPT_FILENAME"] = tree.root() + "/cgi-bin/viverezid";
    vars["GATEWAY_INTERFACE"] = "CGI/1.1";
    // An empty input makes the run a GET; any body makes it a POST whose CONTENT_LENGTH is the
    // body's byte count, so "a=1&b=2" gives 7.
    vars["REQUEST_METHOD"] = options.input.empty() ? "GET" : "POST";
    vars["SERVER_NAME"] = "console.example.test";
    vars["SERVER_PORT"] = "8080";
    vars["REMOTE_ADDR"] = "127.0.0.1";
    vars["QUERY_STRING"] = "";
    if (!options.input.empty()) {
      vars["CONTENT_LENGTH"] = std::to_string(options.input.size());
      vars["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
    }
  }
  for (const auto& [k, v] : options.env) vars[k] = v;
  std::vector<std::string> env = baseEnvironment();
  for (const auto& [k, v] : vars) env.push_back(k + "=" + v);
  return spawn(argv, env, options.input, options.asNobody, options.timeoutSeconds, options.killWhen, options.senderStays);
}

RunOptions cgiOptions(const std::string& query, const std::string& body, const std::string& cookie) {
  RunOptions options;
  // QUERY_STRING travels in env, so it overrides the empty default that runViverezid sets.
  options.env["QUERY_STRING"] = query;
  options.input = body;
  // The cookie is sent as CGISESSID=<cookie>, and only when it is not empty.
  if (!cookie.empty()) options.env["HTTP_COOKIE"] = "CGISESSID=" + cookie;
  return options;
}

RunResult cgiGet(const TestTree& tree, const std::string& query, const std::string& cookie) {
  return runViverezid(tree, cgiOptions(query, "", cookie));
}

RunResult cgiPost(const TestTree& tree, const std::string& query, const std::string& body,
                  const std::string& cookie) {
  return runViverezid(tree, cgiOptions(query, body, cookie));
}

RunResult runProgram(const std::vector<std::string>& argv, const std::string& input) {
  // Helpers get no CGI variables and no tree root, and they run as the current user with a
  // 60-second limit.
  return spawn(argv, baseEnvironment(), input, false, 60);
}

void writeWebServerConf(const TestTree& tree, const std::string& section) {
  // The section goes between the start and stop markers with nothing added, so it must carry its
  // own leading and trailing line breaks.
  tree.writeFile("etc/manager.conf", "<Location /viverezid>\n    Order deny,allow\n    Deny from all\n"
                                     "### ADDRESS RESTRICTIONS START ###" + section +
                                     "### ADDRESS RESTRICTIONS STOP ###\n</Location>\n");
}

std::vector<std::string> directoryEntries(const std::string& dir) {
  std::vector<std::string> names;
  // A folder that cannot be opened yields an empty list.
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testsupport
