/*
 * Splits and joins the console's delimited texts and applies its truth rule.
 */
#include "startup/TextFields.h"

namespace TextFields {

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(separator, start);
    fields.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  while (!fields.empty() && fields.back().empty()) fields.pop_back();
  return fields;
}

std::string join(const std::vector<std::string>& fields, std::string_view separator) {
  std::string text;
  for (const std::string& field : fields) {
    // Compares addresses so that the separator goes before every field but the first; {"a","b"}
    // with ", " gives "a, b".
    if (&field != &fields.front()) text += separator;
    text += field;
  }
  return text;
}

// Only "" and "0" are false, so " 0" and "00" are true.
bool isTrue(const std::string& value) { return !value.empty() && value != "0"; }

bool isTrue(const std::optional<std::string>& value) { return value && isTrue(*value); }

}  // namespace TextFields
