#pragma once
// Splitting texts into fields the way the console's stored texts need it.
#include <string>
#include <string_view>
#include <vector>

namespace TextFields {

// text split at every separator; empty fields are kept, except those at
// the end ("a;;b;;" gives a, "", b). An empty text gives no fields.
std::vector<std::string> split(std::string_view text, char separator);

}  // namespace TextFields
