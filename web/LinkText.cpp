/*
 * Splits the fragment at each "&", "=" and "%", URL-escapes the pieces between them and copies the
 * separators unchanged.
 */
#include "web/LinkText.h"

#include "web/TemplateEscape.h"

namespace Web {

std::string encodeQueryFragment(std::string_view fragment) {
  std::string out;
  out.reserve(fragment.size());
  std::size_t start = 0;
  // The "<=" still handles the empty piece after a trailing separator: "a&" gives "a", "&", then
  // an empty piece and the break.
  while (start <= fragment.size()) {
    std::size_t keep = fragment.find_first_of("&=%", start);
    std::string_view piece = fragment.substr(start, keep == std::string_view::npos ? std::string_view::npos : keep - start);
    appendEscaped(out, piece, Escape::Url);
    if (keep == std::string_view::npos) break;
    out += fragment[keep];
    start = keep + 1;
  }
  return out;
}

}  // namespace Web
