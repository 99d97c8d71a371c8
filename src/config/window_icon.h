#pragma once
// The default window and tray icon: a 256 x 256 RGBA picture drawn once in code.

#include <cstdint>
#include <span>

namespace config {

/// RGBA bytes, row by row from the top, left to right; `rgba` refers to constant data.
struct WindowIcon {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

/// The icon: a dark navy rounded square with transparent corners carrying "鹿灯" in a
/// light blue to violet gradient. Drawn on first use; later calls refer to the same bytes.
WindowIcon default_window_icon();

}  // namespace config
