#pragma once
// The server's own words about a failed operation, for the messages that
// quote them.
#include <string>
#include <string_view>

namespace ServerOperation {

// The text of reply from its first failure line (ServerOperation's one
// rule) up to the next failure line or the end, line ends included; ""
// when reply holds no failure line.
std::string firstFailure(std::string_view reply);

// The same without the first line's "VQ> " and reply code and the blank
// after them, and without blanks and line ends at its end.
std::string firstFailureWords(std::string_view reply);

}  // namespace ServerOperation
