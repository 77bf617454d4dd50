/*
 * Reads digits by hand, so no locale, exponent or hexadecimal form applies: "1e20" reads 1. The
 * whole-number reader clamps before converting.
 */
#include "web/TextNumber.h"

#include <cmath>

namespace Web {

double leadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                             text[i] == '\f' || text[i] == '\v'))
    ++i;
  bool negative = false;
  // The sign is taken even when no digit follows, so "-x" still reads 0.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  double value = 0;
  bool digits = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    digits = true;
  }
  // Digits after the point count on their own: ".5" gives 0.5 and "5." gives 5.
  if (i < text.size() && text[i] == '.') {
    double scale = 0.1;
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10) {
      value += (text[i] - '0') * scale;
      digits = true;
    }
  }
  if (!digits) return 0;
  return negative ? -value : value;
}

long long leadingWholeNumber(std::string_view text) {
  // Clamping keeps the cast within the range of long long: "99999999999999999999" gives 10^15.
  constexpr double limit = 1e15;
  double value = std::trunc(leadingNumber(text));
  if (value > limit) value = limit;
  if (value < -limit) value = -limit;
  return static_cast<long long>(value);
}

}  // namespace Web
