#pragma once
// Chooses the page template from the HTTP parameter "page".
#include <optional>
#include <string>

#include "web/PageTemplate.h"

namespace Main {

// A new page template for page (absent counts as "default"): the file that
// the page's HTML::Template.<x>.filename key names, looked up in
// TemplatePath, with the page's image address variables set. Page names
// are compared exactly. Throws Exception::Error "unknown http page
// parameter: <page>" (also logged at ERROR) for a page outside the table,
// and the engine's failure when the file cannot be read or parsed.
Web::PageTemplate HTMLTemplateLoad(const std::optional<std::string>& page);

}  // namespace Main
