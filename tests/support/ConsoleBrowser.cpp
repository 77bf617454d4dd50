/*
 * Each request runs the console executable once, with QUERY_STRING "page=body&" plus the query,
 * the body on standard input and the remembered session cookie. The page printed is parsed into a
 * TemplateDump, and the CURRENT_SESSIONID it gives becomes the cookie of the next request.
 */
#include "tests/support/ConsoleBrowser.h"

#include <gtest/gtest.h>

#include <cctype>

namespace testsupport {

std::string formValue(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // Casting to unsigned char keeps std::isalnum defined for bytes above 127. Every byte except
    // letters, digits and -._~ becomes %XX in upper-case hex, so "a b" gives "a%20b".
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

TemplateDump ConsoleBrowser::request(const std::string& query, const std::string& body) {
  RunOptions options;
  options.env = env_;
  options.env["QUERY_STRING"] = "page=body&" + query;
  options.input = body;
  options.asNobody = asNobody_;
  // Until a page has given a session id, requests go out with no cookie.
  if (!sessionId_.empty()) options.env["HTTP_COOKIE"] = "CGISESSID=" + sessionId_;
  const RunResult run = runViverezid(tree_, options);
  const std::string what = query + " " + body;
  // The run is kept even when it failed, so last() can show its standard error.
  last_ = run;
  EXPECT_EQ(run.status, 0) << what << ": " << run.err;
  EXPECT_FALSE(run.timedOut) << what;
  TemplateDump dump;
  try {
    dump = parseHtmlResponse(run.out);
  } catch (const std::exception& e) {
    ADD_FAILURE() << what << ": " << e.what();
    // A page that cannot be parsed yields an empty dump and leaves the session id as it was.
    return dump;
  }
  auto id = dump.vars.find("CURRENT_SESSIONID");
  // A CURRENT_SESSIONID with no value also keeps the old cookie.
  if (id != dump.vars.end() && id->second) sessionId_ = *id->second;
  return dump;
}

TemplateDump ConsoleBrowser::get(const std::string& query) { return request(query, ""); }

TemplateDump ConsoleBrowser::post(const std::string& query, const std::string& body) { return request(query, body); }

TemplateDump ConsoleBrowser::login(const std::string& name, const std::string& password) {
  return post("action=userLogin", "viverezid_login=" + formValue(name) + "&viverezid_pass=" + formValue(password));
}

}  // namespace testsupport
