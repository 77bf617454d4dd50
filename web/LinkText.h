#pragma once
// Percent-encoding of query texts that the page helpers put into links.
#include <string>
#include <string_view>

namespace Web {

// A query fragment such as "&order1=2&filter=a%20b": "&", "=" and "%" stay,
// as do letters, digits and "-._~"; every other byte is percent-encoded, so
// the fragment can stand in a link inside a quoted HTML attribute.
std::string encodeQueryFragment(std::string_view fragment);

}  // namespace Web
