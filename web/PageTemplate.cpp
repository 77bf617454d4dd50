/*
 * The template file fills a string from these values.
 */
#include "web/PageTemplate.h"

namespace Web {

std::string PageTemplate::output() const {
  std::string out;
  file_->render(*this, out);
  return out;
}

}  // namespace Web
