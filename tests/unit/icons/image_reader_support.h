#pragma once
// Reads image files with ImageMagick, a decoder independent of the icon maker's encoders.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace icon_test {

/// The side lengths of every picture in the file, "WxH" each, as ImageMagick lists them.
std::vector<std::string> picture_sizes(const std::filesystem::path& file);

/// The RGBA bytes of picture `index` of the file (8 bits per channel, row by row from the top).
std::vector<std::uint8_t> decoded_rgba(const std::filesystem::path& file, int index = 0);

/// Writes the bytes to a new file named `name` in a temporary folder of the test and returns it.
std::filesystem::path write_temp_file(const std::string& name, const std::string& bytes);

}  // namespace icon_test
