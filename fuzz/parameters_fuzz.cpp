// The request's parameters: the query string and the form body, read from
// standard input as CONTENT_LENGTH says.
//
// Input: one byte of flags (bit 0: CONTENT_LENGTH is set), the
// CONTENT_LENGTH text up to a NUL byte, then the bytes on standard input.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <variant>

#include "fuzz/FuzzSupport.h"
#include "startup/Exception/Exceptions.h"
#include "web/HttpParameters.h"

namespace {

int savedStdin = -1;

// The leading number of a CONTENT_LENGTH text as the body reader takes it,
// capped at limit.
std::size_t lengthWithin(std::string_view text, std::size_t limit) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::size_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && value <= limit; ++i)
    value = value * 10 + static_cast<std::size_t>(text[i] - '0');
  return std::min(value, limit);
}

// The form body's parameters with body on standard input (through a pipe
// that ends after it) and CONTENT_LENGTH set to length, or unset.
Main::ParameterMap postedParameters(std::string_view body, const std::string* length) {
  int ends[2];
  Fuzz::check(pipe2(ends, O_CLOEXEC) == 0, "a pipe for standard input");
  Fuzz::check(write(ends[1], body.data(), body.size()) == static_cast<ssize_t>(body.size()),
              "the body fits into the pipe");
  close(ends[1]);
  dup2(ends[0], STDIN_FILENO);
  close(ends[0]);
  if (length)
    setenv("CONTENT_LENGTH", length->c_str(), 1);
  else
    unsetenv("CONTENT_LENGTH");
  Main::ParameterMap posted = Main::HTTPPostParameters(Main::readRequestBody());
  dup2(savedStdin, STDIN_FILENO);
  return posted;
}

bool isList(const Main::ParameterValue& value) {
  return std::holds_alternative<std::vector<Main::ParameterText>>(value);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fuzz::quietLog();
  savedStdin = dup(STDIN_FILENO);
  if (savedStdin < 0) savedStdin = open("/dev/null", O_RDONLY | O_CLOEXEC);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fuzz::Input input(data, size);
  const bool lengthSet = input.byte() & 1;
  const std::string length(input.piece());
  std::string_view text = input.rest();
  if (text.size() > 60000) return -1;  // more than a pipe takes without a reader

  // Decoding never makes a value longer, and a value without "%" and "+"
  // stays as it is.
  const std::string decoded = Main::decodeValue(text);
  Fuzz::check(decoded.size() <= text.size(), "decoding never lengthens a value");
  if (text.find_first_of("%+") == std::string_view::npos)
    Fuzz::check(decoded == text, "a value without escapes is kept", text);

  // The query string and the form body cut and decode alike; only the
  // body's "list" names collect their values.
  const Main::ParameterMap query = Main::parseParameters(text, false);
  const Main::ParameterMap body = Main::parseParameters(text, true);
  Fuzz::check(query.size() == body.size(), "the same names in query and body");
  for (const auto& [name, value] : body) {
    auto inQuery = query.find(name);
    Fuzz::check(inQuery != query.end(), "a body name is a query name", name);
    Fuzz::check(!isList(inQuery->second), "the query string has no lists", name);
    Fuzz::check(isList(value) == name.starts_with("list"), "only list names collect", name);
    if (isList(value)) {
      const auto& values = std::get<std::vector<Main::ParameterText>>(value);
      Fuzz::check(!values.empty() && values.back() == std::get<Main::ParameterText>(inQuery->second),
                  "the query keeps the last of a list's values", name);
    } else {
      Fuzz::check(value == inQuery->second, "a plain name has the same value in both", name);
    }
    Fuzz::check(Main::textParameter(body, name) ==
                    (isList(value) ? std::nullopt : std::get<Main::ParameterText>(value)),
                "the text of a parameter", name);
  }
  const Main::ParameterMap merged = Main::mergeHash(query, body);
  Fuzz::check(merged == body, "the body wins every name of the merge");

  // Read from standard input: what CONTENT_LENGTH allows of what arrives.
  try {
    const Main::ParameterMap posted = postedParameters(text, lengthSet ? &length : nullptr);
    const std::size_t wanted = lengthSet ? lengthWithin(length, text.size()) : 0;
    Fuzz::check(posted == Main::parseParameters(text.substr(0, wanted), true),
                "the form body is what CONTENT_LENGTH allows of standard input", length);
  } catch (const Exception::Common&) {
    // A body the request refuses.
  }
  return 0;
}
