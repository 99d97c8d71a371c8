#pragma once
// PNG files written from RGBA pixels, for the packaging icons.

#include <cstdint>
#include <span>
#include <string>

namespace icons {

/// The bytes of a PNG file holding the picture: 8-bit RGBA, not interlaced, compressed with
/// zlib at its best level. `rgba` is width x height pixels, row by row from the top; throws
/// std::invalid_argument when its length does not match, std::runtime_error when zlib fails.
std::string encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

}  // namespace icons
