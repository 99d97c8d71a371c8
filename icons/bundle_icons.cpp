/*
 * Makes one packaging file, chosen by name, from a single 256-pixel picture. The picture's size is
 * checked first, then the name is looked up among the PNG files, and last compared with the icon
 * file, which packs several shrunken PNG pictures together.
 */
#include "icons/bundle_icons.h"

#include <array>
#include <cstdint>
#include <vector>

#include "icons/ico_encoder.h"
#include "icons/icon_scaling.h"
#include "icons/png_encoder.h"

namespace icons {
namespace {

// No side in the tables below exceeds this, so a picture is never enlarged.
constexpr std::uint32_t kSourceSize = 256;

struct PngIcon {
  std::string_view name;
  std::uint32_t size;
};
constexpr std::array<PngIcon, 4> kPngIcons{{{"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256},
                                            {"icon.png", 256}}};
// The sides Windows asks an application icon for (lists, taskbar, title bar, desktop, Explorer).
constexpr std::array<std::uint32_t, 6> kIcoSizes{16, 24, 32, 48, 64, 256};

// Passes on only the width, so the caller must have checked that the picture is square.
std::string png_of_side(const config::WindowIcon& icon, std::uint32_t side) {
  return encode_png(shrink_rgba(icon.rgba, icon.width, side), side, side);
}

}  // namespace

core::Result<std::string> make_bundle_icon(const config::WindowIcon& icon, std::string_view name) {
  if (icon.width != kSourceSize || icon.height != kSourceSize) {
    return core::fail("the icon is " + std::to_string(icon.width) + " x " + std::to_string(icon.height) +
                      ", not 256 x 256");
  }
  for (const PngIcon& png : kPngIcons) {
    if (png.name == name) return png_of_side(icon, png.size);
  }
  if (name == "icon.ico") {
    std::vector<IcoImage> images;
    for (std::uint32_t side : kIcoSizes) images.push_back({side, png_of_side(icon, side)});
    return encode_ico(images);
  }
  return core::fail("no packaging icon is named " + std::string(name));
}

}  // namespace icons
