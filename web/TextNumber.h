#pragma once
// Numbers read from texts the way the console reads them everywhere:
// leading blanks are skipped, the leading decimal number is taken and the
// rest is ignored; a text without a number reads as 0.
#include <string_view>

namespace Web {

// The leading number, with its sign and fraction ("  -2.5x" gives -2.5).
double leadingNumber(std::string_view text);

// Its whole-number part, cut toward zero and held within +/- 10^15.
long long leadingWholeNumber(std::string_view text);

}  // namespace Web
