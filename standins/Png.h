#pragma once
// Small images for the statistics graphs: PNG files with an 8-bit palette
// and stored (uncompressed) image data, and their Base64 text.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace standin {

using Colour = std::array<std::uint8_t, 3>;

// A PNG file of width x height pixels, each an index into palette, row by row.
std::string pngImage(unsigned width, unsigned height, const std::vector<Colour>& palette,
                     const std::vector<std::uint8_t>& pixels);
// bytes in Base64 (RFC 4648 alphabet, "=" padding), on one line.
std::string base64(const std::string& bytes);

}  // namespace standin
