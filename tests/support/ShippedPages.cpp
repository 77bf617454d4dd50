#include "tests/support/ShippedPages.h"

#include <string>

#include "startup/ConfigStore.h"
#include "tests/support/TemplateDump.h"
#include "web/TemplateLoader.h"

namespace testsupport {

void ShippedPagesTest::SetUp() {
  configureForPages();
  CONFIG.define("TemplatePath", shippedTemplatesDir());
}

void ShippedPagesTest::TearDown() {
  Web::TemplateFile::clearCache();
  CONFIG.clear();
}

Web::PageTemplate ShippedPagesTest::page(const char* name, const Web::CommonTemplateInputs& in) {
  Web::PageTemplate tmpl = Main::HTMLTemplateLoad(std::string(name));
  Web::setCommonTemplateVariables(tmpl, in);
  return tmpl;
}

}  // namespace testsupport
