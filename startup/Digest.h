#pragma once
// MD5 (RFC 1321), SHA-256 (FIPS 180-4) and Base64 (RFC 2045), over nettle.
#include <optional>
#include <string>
#include <string_view>

namespace Digest {

// The 32 lower-case hexadecimal digits of MD5(data).
std::string md5Hex(std::string_view data);
// MD5(data) in Base64, without padding.
std::string md5Base64(std::string_view data);
// The 64 lower-case hexadecimal digits of SHA-256(data).
std::string sha256Hex(std::string_view data);
// Base64 with padding.
std::string base64Encode(std::string_view data);
// The decoded bytes, or nothing when data is not valid Base64.
std::optional<std::string> base64Decode(std::string_view data);

}  // namespace Digest
