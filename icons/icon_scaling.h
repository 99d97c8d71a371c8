#pragma once
// Smaller copies of a square RGBA picture for the packaging icons.

#include <cstdint>
#include <span>
#include <vector>

namespace icons {

/// `rgba` (size x size pixels, RGBA row by row from the top) shrunk to target x target: each new
/// pixel averages the area of the source it covers, colours weighted by their alpha so that
/// transparent pixels lend no colour. A target equal to `size` copies the picture. Throws
/// std::invalid_argument for a target of 0 or above `size`, or bytes that do not match `size`.
std::vector<std::uint8_t> shrink_rgba(std::span<const std::uint8_t> rgba, std::uint32_t size, std::uint32_t target);

}  // namespace icons
