/*
 * Computes MD5 and SHA-256 with nettle's init, update and digest calls, and Base64 with its raw
 * encoder and its checked decoder. hexOf turns raw digest bytes into text, and md5Base64 feeds the
 * raw MD5 to base64Encode.
 */
#include "startup/Digest.h"

#include <nettle/base64.h>
#include <nettle/md5.h>
#include <nettle/sha2.h>

namespace Digest {
namespace {

std::string md5Raw(std::string_view data) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, data.size(), reinterpret_cast<const uint8_t*>(data.data()));
  std::string digest(MD5_DIGEST_SIZE, '\0');
  md5_digest(&ctx, MD5_DIGEST_SIZE, reinterpret_cast<uint8_t*>(digest.data()));
  return digest;
}

std::string hexOf(const std::string& digest) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : digest) {
    // The high nibble comes first, so byte 0xA5 becomes "a5".
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
  }
  return out;
}

}  // namespace

std::string md5Hex(std::string_view data) { return hexOf(md5Raw(data)); }

std::string sha256Hex(std::string_view data) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, data.size(), reinterpret_cast<const uint8_t*>(data.data()));
  std::string digest(SHA256_DIGEST_SIZE, '\0');
  sha256_digest(&ctx, SHA256_DIGEST_SIZE, reinterpret_cast<uint8_t*>(digest.data()));
  return hexOf(digest);
}

std::string md5Base64(std::string_view data) {
  std::string out = base64Encode(md5Raw(data));
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

std::string base64Encode(std::string_view data) {
  // The raw encoder writes the padding itself, so the size from BASE64_ENCODE_RAW_LENGTH is exact:
  // 1 byte gives 4 characters.
  std::string out(BASE64_ENCODE_RAW_LENGTH(data.size()), '\0');
  base64_encode_raw(out.data(), data.size(), reinterpret_cast<const uint8_t*>(data.data()));
  return out;
}

std::optional<std::string> base64Decode(std::string_view data) {
  base64_decode_ctx ctx;
  base64_decode_init(&ctx);
  // BASE64_DECODE_LENGTH is an upper bound; the string is cut to the bytes actually produced, and
  // decode_final rejects input that ends part-way through a group.
  std::string out(BASE64_DECODE_LENGTH(data.size()), '\0');
  size_t produced = out.size();
  if (!base64_decode_update(&ctx, &produced, reinterpret_cast<uint8_t*>(out.data()), data.size(),
                            data.data()) ||
      !base64_decode_final(&ctx))
    return std::nullopt;
  out.resize(produced);
  return out;
}

}  // namespace Digest
