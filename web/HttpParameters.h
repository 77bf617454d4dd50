#pragma once
// The request's parameters, from the query string and the URL-encoded form
// body on standard input.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "startup/Exception/Exceptions.h"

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

// A form body as read.
struct FormBody {
  std::string text;
  // False when the deadline passed before all of it (or the end of input)
  // came: the request is refused.
  bool complete = true;
};

// The refusal of a request whose form body did not arrive in time.
class IncompleteBody : public Exception::Error {
 public:
  using Exception::Error::Error;
};

// Up to contentLength bytes read from fd (fewer at end of input) within
// deadline; nothing is read when contentLength is unset (nullptr).
FormBody readFormBody(int fd, const char* contentLength, std::chrono::milliseconds deadline);

// The form body of the request: CONTENT_LENGTH bytes of standard input,
// read within the reply deadline. Read before the browser-session lock is
// taken, so that a slow sender holds up no other request of its session.
FormBody readRequestBody();

// The parameters of a form body.
ParameterMap HTTPPostParameters(const FormBody& body);

// The text of parameter name: nothing when it is missing, has no value or
// is a list.
std::optional<std::string> textParameter(const ParameterMap& parameters, std::string_view name);

// Every entry of a, then every entry of b over it.
ParameterMap mergeHash(const ParameterMap& a, const ParameterMap& b);

}  // namespace Main
