/*
 * Fixture and helpers for the shipped templates. SetUp configures pages on the shipped folder,
 * page loads and fills one template, and the free functions check message texts through node and
 * count substrings.
 */
#include "tests/support/ShippedPages.h"

#include <string>

#include "startup/ConfigStore.h"
#include "tests/support/PageScripts.h"
#include "tests/support/TemplateDump.h"
#include "web/OperationMessages.h"
#include "web/TemplateLoader.h"

namespace testsupport {

void ShippedPagesTest::SetUp() {
  configureForPages();
  CONFIG.define("TemplatePath", shippedTemplatesDir());
}

void ShippedPagesTest::TearDown() {
  // Clearing the template cache keeps one test's loaded templates from reaching the next test.
  Web::TemplateFile::clearCache();
  CONFIG.clear();
}

Web::PageTemplate ShippedPagesTest::page(const char* name, const Web::CommonTemplateInputs& in) {
  Web::PageTemplate tmpl = Main::HTMLTemplateLoad(std::string(name));
  Web::setCommonTemplateVariables(tmpl, in);
  return tmpl;
}

void expectMessageTexts(const std::string& html, std::initializer_list<MessageText> cases) {
  for (const MessageText& c : cases) {
    const std::string value = Actions::parseForOperationMessage(c.value);
    // The value is placed between single quotes in the expression, so it must arrive already
    // escaped. Each case runs all of the page's scripts anew.
    const nlohmann::json shown = runPageScripts(html, "vzMessageText('" + value + "')");
    EXPECT_EQ(shown, c.text) << c.value << " shows " << shown.dump();
  }
}

std::size_t occurrences(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  // Restarting one past each hit counts overlaps: "aa" in "aaa" counts 2.
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

}  // namespace testsupport
