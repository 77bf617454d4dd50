/*
 * Cuts the first failure block out of a server reply by scanning it line by line with
 * isFailureLine, then trims that block down to the server's own words.
 */
#include "commands/FailureText.h"

#include "commands/ServerOperation.h"

namespace ServerOperation {

std::string firstFailure(std::string_view reply) {
  std::size_t start = std::string_view::npos, end = reply.size();
  for (std::size_t at = 0; at < reply.size();) {
    std::size_t lineEnd = reply.find('\n', at);
    if (lineEnd == std::string_view::npos) lineEnd = reply.size();
    if (isFailureLine(reply.substr(at, lineEnd - at))) {
      if (start != std::string_view::npos) {
        // The block ends where the second failure line starts, so the plain lines between the two
        // failure lines stay in it.
        end = at;
        break;
      }
      start = at;
    }
    at = lineEnd + 1;
  }
  return start == std::string_view::npos ? std::string() : std::string(reply.substr(start, end - start));
}

std::string firstFailureWords(std::string_view reply) {
  std::string text = firstFailure(reply);
  // "VQ> " + the code + " "
  std::size_t words = text.find_first_not_of("0123456789", 4);
  // For "VQ> 593 No such user\n" the scan from index 4 stops at the blank at index 7, so "VQ> 593
  // " goes and "No such user\n" stays.
  text.erase(0, words == std::string::npos ? text.size() : words + 1);
  text.erase(text.find_last_not_of(" \t\r\n") + 1);
  return text;
}

}  // namespace ServerOperation
