/*
 * Checks that node is present and runs a page's inline scripts under it. The scripts run after a
 * minimal document and window stub, and the JSON of a final expression is read back from node's
 * standard output.
 */
#include "tests/support/PageScripts.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/CgiRunner.h"

namespace testsupport {

// "node -e 0" does nothing, so exit status 0 only shows that node could start.
bool hasNode() { return runProgram({"/usr/bin/env", "node", "-e", "0"}).status == 0; }

nlohmann::json runPageScripts(const std::string& html, const std::string& expression) {
  std::string program =
      "var elements = {};\n"
      "function element() { return { hidden: true, textContent: '', children: [],\n"
      "  appendChild: function (child) { this.children.push(child); } }; }\n"
      "var document = { cookie: '', createElement: function () { return element(); },\n"
      "  getElementById: function (id) { return elements[id] = elements[id] || element(); } };\n"
      "var window = {}; window.parent = window;\n";
  // A plain search: a regular expression recurses once per character of a
  // script, which a long one (the message texts) overflows.
  const std::string open = "<script>", close = "</script>";
  // Only the exact tag "<script>" matches, so a script tag with attributes is not run. Bodies are
  // joined in page order, so later scripts see earlier ones' globals.
  for (std::size_t at = html.find(open); at != std::string::npos; at = html.find(open, at)) {
    const std::size_t begin = at + open.size(), end = html.find(close, begin);
    // An unclosed script ends the scan; the scripts before it still run.
    if (end == std::string::npos) break;
    program += html.substr(begin, end - begin) + "\n";
    at = end + close.size();
  }
  program += "process.stdout.write(JSON.stringify(" + expression + "));\n";
  TestTree tree;
  tree.writeFile("page.js", program);
  // Each call writes its program into its own fresh TestTree.
  RunResult run = runProgram({"/usr/bin/env", "node", tree.path("page.js")});
  EXPECT_EQ(run.status, 0) << run.err;
  // On a failed run the test fails and null is returned instead of parsing the output.
  return run.status == 0 ? nlohmann::json::parse(run.out) : nlohmann::json();
}

}  // namespace testsupport
