/*
 * Turns the query string and the form body into name-to-value maps. readFormBody pulls up to
 * CONTENT_LENGTH bytes from a descriptor under one overall deadline. parseParameters splits the
 * text with splitParts and decodes each value with decodeValue. Only the form body collects "list"
 * names into vectors. textParameter and mergeHash then read and combine the maps.
 */
#include "web/HttpParameters.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "link/LinkTimings.h"

namespace Main {
namespace {

// Builds a new string while scanning left to right, so inserted text is never searched again.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0, at;
  while ((at = text.find(from, start)) != std::string::npos) {
    out.append(text, start, at - start).append(to);
    start = at + from.size();
  }
  out.append(text, start);
  text = std::move(out);
}

// A -1 here makes decodeValue keep the "%" and what follows as they stand.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parts at "&"; empty parts at the end are dropped.
std::vector<std::string_view> splitParts(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t amp = text.find('&', start);
    parts.push_back(text.substr(start, amp == std::string_view::npos ? std::string_view::npos
                                                                     : amp - start));
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  while (!parts.empty() && parts.back().empty()) parts.pop_back();
  return parts;
}

// A number as the conventions read it: leading blanks skipped, the leading
// digits taken, 0 without any.
std::size_t leadingNumber(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  std::size_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    std::size_t next = value * 10 + static_cast<std::size_t>(*text - '0');
    // A wrapped sum that comes out below the previous value yields the largest size_t.
    if (next < value) return static_cast<std::size_t>(-1);
    value = next;
  }
  return value;
}

}  // namespace

std::string decodeValue(std::string_view value) {
  std::string text(value);
  replaceAll(text, "%23", "#");
  replaceAll(text, "%2F", "/");
  replaceAll(text, "+", " ");
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    int high, low;
    // The three replacement passes run before this loop, so "%2B" decodes to a literal "+" rather
    // than a blank. Example: "a+%2B%41" becomes "a +A", while a "%" followed by fewer than two hex
    // digits is copied unchanged.
    if (text[i] == '%' && i + 2 < text.size() && (high = hexDigit(text[i + 1])) >= 0 &&
        (low = hexDigit(text[i + 2])) >= 0) {
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

ParameterMap parseParameters(std::string_view text, bool collectLists) {
  ParameterMap map;
  for (std::string_view part : splitParts(text)) {
    std::size_t eq = part.find('=');
    std::string name(part.substr(0, eq));
    ParameterText value;
    if (eq != std::string_view::npos) {
      std::string_view rest = part.substr(eq + 1);
      // A part without "=" leaves value empty (nullopt). With more than one "=", as in "a=b=c",
      // only "b" is kept.
      value = decodeValue(rest.substr(0, rest.find('=')));  // a third piece is dropped
    }
    // Example: "listA=1&listA=2&x=3&x=4" gives listA the vector ["1","2"] and x the value "4".
    if (collectLists && name.compare(0, 4, "list") == 0) {
      auto it = map.find(name);
      if (it == map.end() || !std::holds_alternative<std::vector<ParameterText>>(it->second))
        map[name] = std::vector<ParameterText>{std::move(value)};
      else
        std::get<std::vector<ParameterText>>(it->second).push_back(std::move(value));
    } else {
      map[name] = std::move(value);
    }
  }
  return map;
}

ParameterMap HTTPGetParameters() {
  const char* query = std::getenv("QUERY_STRING");
  // An unset QUERY_STRING parses as "", and splitParts drops that lone empty part, so the map is
  // empty.
  return parseParameters(query ? query : "", false);
}

FormBody readFormBody(int fd, const char* contentLength, std::chrono::milliseconds deadline) {
  FormBody body;
  if (!contentLength) return body;
  // Example: "12abc" asks for 12 bytes. A header with no leading digits gives 0, so nothing is
  // read and complete stays true.
  const std::size_t wanted = leadingNumber(contentLength);
  const auto end = std::chrono::steady_clock::now() + deadline;
  char buffer[65536];
  while (body.text.size() < wanted) {
    // The time left is measured anew on each pass, so the deadline bounds the whole body rather
    // than each read. A negative remainder is clamped to 0, which makes poll return at once.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) {
      body.complete = false;
      break;
    }
    // Never asks for more than the bytes still wanted, so input beyond CONTENT_LENGTH is left
    // unread.
    std::size_t chunk = std::min(sizeof buffer, wanted - body.text.size());
    ssize_t got = read(fd, buffer, chunk);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;  // the end of input: the body is what came
    body.text.append(buffer, static_cast<std::size_t>(got));
  }
  return body;
}

FormBody readRequestBody() {
  return readFormBody(STDIN_FILENO, std::getenv("CONTENT_LENGTH"), LinkTimings::replyDeadline());
}

ParameterMap HTTPPostParameters(const FormBody& body) { return parseParameters(body.text, true); }

std::optional<std::string> textParameter(const ParameterMap& parameters, std::string_view name) {
  // A lookup by string_view works without building a string because the map's comparator is
  // std::less<>.
  auto found = parameters.find(name);
  if (found == parameters.end()) return std::nullopt;
  const ParameterText* text = std::get_if<ParameterText>(&found->second);
  // A list entry and a part that had no "=" both come back as nothing.
  return text ? *text : std::nullopt;
}

ParameterMap mergeHash(const ParameterMap& a, const ParameterMap& b) {
  ParameterMap out = a;
  // An entry of b replaces a's entry of the same name whole, vectors included; they are not
  // merged.
  for (const auto& [name, value] : b) out[name] = value;
  return out;
}

}  // namespace Main
