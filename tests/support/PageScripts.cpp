#include "tests/support/PageScripts.h"

#include <gtest/gtest.h>

#include <regex>

#include "tests/support/CgiRunner.h"

namespace testsupport {

bool hasNode() { return runProgram({"/usr/bin/env", "node", "-e", "0"}).status == 0; }

nlohmann::json runPageScripts(const std::string& html, const std::string& expression) {
  static const std::regex script(R"(<script>([\s\S]*?)</script>)");
  std::string program =
      "var elements = {};\n"
      "function element() { return { hidden: true, textContent: '', children: [],\n"
      "  appendChild: function (child) { this.children.push(child); } }; }\n"
      "var document = { cookie: '', createElement: function () { return element(); },\n"
      "  getElementById: function (id) { return elements[id] = elements[id] || element(); } };\n"
      "var window = {}; window.parent = window;\n";
  for (auto it = std::sregex_iterator(html.begin(), html.end(), script); it != std::sregex_iterator(); ++it)
    program += (*it)[1].str() + "\n";
  program += "process.stdout.write(JSON.stringify(" + expression + "));\n";
  TestTree tree;
  tree.writeFile("page.js", program);
  RunResult run = runProgram({"/usr/bin/env", "node", tree.path("page.js")});
  EXPECT_EQ(run.status, 0) << run.err;
  return run.status == 0 ? nlohmann::json::parse(run.out) : nlohmann::json();
}

}  // namespace testsupport
