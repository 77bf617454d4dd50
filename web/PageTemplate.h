#pragma once
// The page template object of one request: a template file and the values
// the request fills it with. Handlers set variables and loops on it (the
// TemplateValues operations); the request prints it once at its end.
// Variables the file does not use are simply not printed.
#include <memory>
#include <string>

#include "web/TemplateFile.h"
#include "web/TemplateValues.h"

namespace Web {

class PageTemplate : public TemplateValues {
 public:
  explicit PageTemplate(std::shared_ptr<const TemplateFile> file) : file_(std::move(file)) {}

  // The filled page.
  std::string output() const;

  // True when the template file uses the variable or loop name.
  bool uses(std::string_view name) const { return file_->uses(name); }

  const TemplateFile& file() const { return *file_; }

 private:
  std::shared_ptr<const TemplateFile> file_;
};

}  // namespace Web
