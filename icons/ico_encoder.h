#pragma once
// Windows icon files whose pictures are PNG images.

#include <cstdint>
#include <string>
#include <vector>

namespace icons {

/// One picture of an icon file: its side in pixels (1 to 256) and its PNG file bytes.
struct IcoImage {
  std::uint32_t size = 0;
  std::string png;
};

/// The bytes of an icon file holding the pictures, in the order given, each stored as its PNG
/// file. Throws std::invalid_argument for no pictures, more than 65535, or a side outside 1..256.
std::string encode_ico(const std::vector<IcoImage>& images);

}  // namespace icons
