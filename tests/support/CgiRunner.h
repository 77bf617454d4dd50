#pragma once
// Runs the real executable (its test build) the way a web server or a shell
// would, against a private product tree that is removed afterwards.
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// A private product root under the temporary directory, with the folders
// the console expects (etc, var/db/manager, the template folder,
// scripts/setup). World-traversable so that runs as "nobody" can use it.
class TestTree {
 public:
  TestTree();
  ~TestTree();
  TestTree(const TestTree&) = delete;
  TestTree& operator=(const TestTree&) = delete;

  const std::string& root() const { return root_; }
  // root + "/" + relative
  std::string path(const std::string& relative) const;
  // Writes a file below the root (folders are made as needed).
  void writeFile(const std::string& relative, const std::string& contents, int mode = 0644) const;
  std::string readFile(const std::string& relative) const;
  bool exists(const std::string& relative) const;
  // Hands a file or folder below the root to the user and group that
  // RunOptions::asNobody runs as.
  void giveToNobody(const std::string& relative) const;
  // Hands the database folder and every file in it (the session database's
  // write-ahead log included) to that user, as the set-up script does.
  void giveDatabasesToNobody() const;
  // Writes etc/manager.cfg.
  void writeConfig(const std::string& contents) const { writeFile("etc/manager.cfg", contents); }
  // The two database files.
  std::string configDb() const { return path("var/db/manager/viverezid_conf.db"); }
  std::string sessionDb() const { return path("var/db/manager/viverezid_session.db"); }

 private:
  std::string root_;
};

// User and group id of the unprivileged runs ("nobody").
inline constexpr unsigned kNobodyId = 65534;

struct RunOptions {
  std::vector<std::string> args;               // after the program name
  std::map<std::string, std::string> env;      // added to a small clean environment
  std::string input;                           // standard input
  bool cgi = true;                             // sets SCRIPT_FILENAME and the CGI variables
  bool asNobody = false;                       // drops to kNobodyId (user and group) first
  bool senderStays = false;                    // standard input stays open after input, as with a
                                               // client that sends less than it announced
  int timeoutSeconds = 60;                     // the run is killed after this
  // Looked at every few milliseconds while the run goes on: once it says
  // true, the run is killed (SIGKILL), as a request cut off mid-way.
  std::function<bool()> killWhen;
};

struct RunResult {
  int status = -1;      // exit status, or 128 + signal
  bool timedOut = false;
  std::string out;      // standard output
  std::string err;      // standard error
};

// Runs the test build of viverezid with VIVEREZID_TEST_ROOT at tree.
RunResult runViverezid(const TestTree& tree, const RunOptions& options);

// A GET request: QUERY_STRING and, when given, the CGISESSID cookie.
RunResult cgiGet(const TestTree& tree, const std::string& query, const std::string& cookie = "");
// A POST request with a form body.
RunResult cgiPost(const TestTree& tree, const std::string& query, const std::string& body,
                  const std::string& cookie = "");
// The options of those requests, for a caller that adds its own.
RunOptions cgiOptions(const std::string& query, const std::string& body, const std::string& cookie);

// The names in a folder, "." and ".." left out, sorted.
std::vector<std::string> directoryEntries(const std::string& dir);

// Writes the web server's configuration file where VIVerezidConfPath points
// by default (etc/manager.conf), its address-restriction section holding
// section.
void writeWebServerConf(const TestTree& tree, const std::string& section = "\n\tAllow from 127.0.0.1\n");

// Runs any program with arguments; for helpers such as sqlite3.
RunResult runProgram(const std::vector<std::string>& argv, const std::string& input = "");

}  // namespace testsupport
