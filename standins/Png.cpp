/*
 * Builds a small palette PNG in memory and the Base64 text used to send it. pngImage writes the
 * signature and four chunks, each framed by chunk with its length and CRC-32. The image data is a
 * zlib stream of uncompressed stored blocks ending in the Adler-32 checksum zlib requires, so no
 * compression library is needed.
 */
#include "standins/Png.h"

#include <algorithm>

namespace standin {
namespace {

std::uint32_t crc32(const std::string& bytes) {
  // The table is built once, on the first call.
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::uint32_t adler32(const std::string& bytes) {
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : bytes) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

// Most significant byte first, as PNG requires for lengths, sizes and checksums.
std::string bigEndian(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

std::string chunk(const std::string& type, const std::string& data) {
  // The length counts the data alone, while the CRC covers type and data.
  return bigEndian(static_cast<std::uint32_t>(data.size())) + type + data + bigEndian(crc32(type + data));
}

// A zlib stream of stored deflate blocks.
std::string zlibStored(const std::string& data) {
  std::string out = "\x78\x01";
  std::size_t at = 0;
  // A do-while, so empty data still yields one final block of length 0; a stored block holds at
  // most 65535 bytes, so larger data is split.
  do {
    std::size_t length = std::min<std::size_t>(65535, data.size() - at);
    bool last = at + length == data.size();
    out += static_cast<char>(last ? 1 : 0);
    // The length and then its ones' complement, each low byte first: 10 bytes give 0A 00 F5 FF.
    out += static_cast<char>(length & 0xFF);
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(~length & 0xFF);
    out += static_cast<char>((~length >> 8) & 0xFF);
    out += data.substr(at, length);
    at += length;
  } while (at < data.size());
  return out + bigEndian(adler32(data));
}

}  // namespace

std::string pngImage(unsigned width, unsigned height, const std::vector<Colour>& palette,
                     const std::vector<std::uint8_t>& pixels) {
  std::string header = bigEndian(width) + bigEndian(height);
  header += "\x08\x03";          // 8 bits per index, palette colours
  header += std::string(3, '\0');  // deflate, adaptive filters, no interlace
  std::string colours;
  // Only the first three bytes of each colour are written.
  for (const Colour& c : palette) colours.append(reinterpret_cast<const char*>(c.data()), 3);
  std::string rows;
  // Each row starts with filter byte 0; pixels must hold width times height indices, one byte
  // each, row after row.
  for (unsigned y = 0; y < height; ++y) {
    rows += '\0';  // no filter
    rows.append(reinterpret_cast<const char*>(pixels.data()) + y * width, width);
  }
  return "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) + chunk("PLTE", colours) + chunk("IDAT", zlibStored(rows)) +
         chunk("IEND", "");
}

std::string base64(const std::string& bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Every three bytes become four characters, and a short last group is padded with "=": "Ma"
  // gives group 0x4D6100 and so "TWE=".
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(group >> 18) & 63];
    out += alphabet[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[group & 63] : '=';
  }
  return out;
}

}  // namespace standin
