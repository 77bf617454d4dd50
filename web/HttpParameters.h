#pragma once
// The request's parameters, from the query string and the URL-encoded form
// body on standard input.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Main {

// A parameter's value: a byte text, or nothing for a part without "="
// (which is not the same as the empty text).
using ParameterText = std::optional<std::string>;
// A value, or every value of a form-body name that begins with "list".
using ParameterValue = std::variant<ParameterText, std::vector<ParameterText>>;
using ParameterMap = std::map<std::string, ParameterValue, std::less<>>;

// Decodes a value: "%23" to "#", "%2F" to "/", "+" to a blank, then every
// "%" and two hexadecimal digits to that byte, in this order.
std::string decodeValue(std::string_view value);

// Parses text split at "&" and each part at "=" (names are never decoded).
// The last part of a name wins; with collectLists, a name that begins with
// "list" collects all its values instead.
ParameterMap parseParameters(std::string_view text, bool collectLists);

// The parameters of QUERY_STRING.
ParameterMap HTTPGetParameters();

// Up to contentLength bytes read from fd (fewer at end of input); nothing
// is read when contentLength is unset (nullptr).
std::string readFormBody(int fd, const char* contentLength);

// The parameters of the form body: CONTENT_LENGTH bytes of standard input.
ParameterMap HTTPPostParameters();

// The text of parameter name: nothing when it is missing, has no value or
// is a list.
std::optional<std::string> textParameter(const ParameterMap& parameters, std::string_view name);

// Every entry of a, then every entry of b over it.
ParameterMap mergeHash(const ParameterMap& a, const ParameterMap& b);

}  // namespace Main
