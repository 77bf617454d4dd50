#pragma once
// How the page helpers read the request's parameters: the text of one
// parameter, or nothing when it is absent, has no value or is a list.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Web {

using ParameterLookup = std::function<std::optional<std::string>(std::string_view name)>;

}  // namespace Web
