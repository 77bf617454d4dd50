#pragma once
// The test template set (tests/templates) prints every variable and loop
// the console sets instead of HTML, so that tests assert on variables:
//
//   PAGE=<page>                     which template file printed
//   NAME=value                      value percent-encoded; "(unset)" when the
//                                   variable is absent or has no value
//   LOOP name {                     a loop: its rows, in order
//   ROW {
//   field=value                     the row's fields and nested loops
//   }
//   }
//
// New pages add their variables and loops to tests/templates/variables.tmpl.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/CgiRunner.h"

namespace testsupport {

struct TemplateDump {
  std::string page;                                       // PAGE=, empty inside rows
  std::map<std::string, std::optional<std::string>> vars;  // nullopt for "(unset)"
  std::map<std::string, std::vector<TemplateDump>> loops;

  // The value of a variable; fails the test when the name was not printed.
  std::optional<std::string> var(const std::string& name) const;
};

// Parses a page printed with the test template set (after its header
// block). Throws std::runtime_error on a line outside the format.
TemplateDump parseTemplateDump(const std::string& body);

// The rows of a loop, each as its fields' values joined by blanks
// ("(unset)" for a field the row lacks); empty when the loop is absent.
std::vector<std::string> rowsOf(const TemplateDump& dump, const std::string& loop,
                                const std::vector<std::string>& fields);

// Splits a CGI response at the empty line that ends its header block.
// Returns false when there is no such line.
bool splitResponse(const std::string& out, std::string& headers, std::string& body);

// The page of a CGI response that begins with the HTML header block and
// was printed with the test template set. Throws std::runtime_error for any
// other response.
TemplateDump parseHtmlResponse(const std::string& out);

// Copies the test template set into the tree's template folder.
void installTestTemplates(const TestTree& tree);

// The folder of the test template set in the source tree.
std::string testTemplatesDir();

// The shipped template folder of the source tree.
std::string shippedTemplatesDir();

// A fresh configuration store for rendering pages in this process: the
// defaults, no logging, a fixed browser-session id and the console
// "console.example.test:8080" (name "console").
void configureForPages();

}  // namespace testsupport
