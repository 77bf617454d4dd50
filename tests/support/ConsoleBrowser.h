#pragma once
// A browser of the console in tests: requests to the real executable (its
// test build) against one private tree, each carrying the session id that
// the page before gave (CURRENT_SESSIONID), as the browser's cookie would.
#include <map>
#include <string>

#include "tests/support/CgiRunner.h"
#include "tests/support/TemplateDump.h"

namespace testsupport {

class ConsoleBrowser {
 public:
  // asNobody: every request runs as the unprivileged user.
  explicit ConsoleBrowser(const TestTree& tree, bool asNobody = false) : tree_(tree), asNobody_(asNobody) {}

  // A GET or POST request of the body page ("page=body&" is put in front of
  // query). The request must print a page with the HTML header block.
  TemplateDump get(const std::string& query);
  TemplateDump post(const std::string& query, const std::string& body);

  // The console login form sent with name and password.
  TemplateDump login(const std::string& name, const std::string& password);

  // The last run (its standard error, for instance).
  const RunResult& last() const { return last_; }
  const std::string& sessionId() const { return sessionId_; }
  // The cookie the browser brings from now on (one that somebody else
  // planted, for instance); "" for none.
  void setSessionId(const std::string& id) { sessionId_ = id; }
  // An environment variable of every later request (a shortened time limit
  // of the test build, for instance).
  void setEnv(const std::string& name, const std::string& value) { env_[name] = value; }

 private:
  TemplateDump request(const std::string& query, const std::string& body);

  const TestTree& tree_;
  bool asNobody_;
  std::string sessionId_;
  std::map<std::string, std::string> env_;
  RunResult last_;
};

// Form and query values percent-encoded.
std::string formValue(const std::string& text);

}  // namespace testsupport
