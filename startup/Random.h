#pragma once
// Values that must not be guessed (salts, ids, cookies), from getrandom(2).
#include <cstdint>
#include <string>
#include <string_view>

namespace Random {

// Fills buffer with n unpredictable bytes.
void bytes(void* buffer, std::size_t n);

// A uniform number in [0, bound), bound > 0.
std::uint32_t below(std::uint32_t bound);

// length characters, each drawn uniformly from alphabet.
std::string fromAlphabet(std::string_view alphabet, std::size_t length);

// "0-9A-Za-z": the 62 letters and digits.
inline constexpr std::string_view kAlphanumerics =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

}  // namespace Random
