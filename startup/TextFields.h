#pragma once
// Reading the console's stored texts: splitting them into fields and the
// truth rule of their values.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TextFields {

// text split at every separator; empty fields are kept, except those at
// the end ("a;;b;;" gives a, "", b). An empty text gives no fields.
std::vector<std::string> split(std::string_view text, char separator);

// fields joined by separator ("" for no fields).
std::string join(const std::vector<std::string>& fields, std::string_view separator);

// The console's truth rule: a value is true when it is present and neither
// "" nor "0".
bool isTrue(const std::string& value);
bool isTrue(const std::optional<std::string>& value);

}  // namespace TextFields
