// The packaging icons that the build made, checked against the picture the program draws.
#include "icons/bundle_icons.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <vector>

#include "config/app_context.h"
#include "icons/icon_scaling.h"
#include "image_reader_support.h"

namespace fs = std::filesystem;

namespace {

const fs::path kBuildDir = PELLMAR_BUILD_DIR;

std::vector<std::uint8_t> window_icon_pixels() {
  const auto icon = config::default_window_icon();
  return {icon.rgba.begin(), icon.rgba.end()};
}

TEST(BundleIcons, TheBuildMadeEveryIconTheConfigurationListsAtItsSizes) {
  // Keys are paths below the build folder, spelled as the configuration lists them. The @2x file
  // holds twice the side in its name, so 128 becomes 256. The .ico entry gives its pictures in
  // stored order, which the comparison keeps.
  const std::map<std::string, std::vector<std::string>> sizes{
      {"icons/32x32.png", {"32x32"}},
      {"icons/128x128.png", {"128x128"}},
      {"icons/128x128@2x.png", {"256x256"}},
      {"icons/icon.png", {"256x256"}},
      {"icons/icon.ico", {"16x16", "24x24", "32x32", "48x48", "64x64", "256x256"}},
  };
  const auto context = config::build_app_context(config::EmbeddedPageTable{});
  ASSERT_TRUE(context.ok());
  ASSERT_EQ(context->config.bundle_icons.size(), sizes.size());
  for (const auto& name : context->config.bundle_icons) {
    // Stops at a name the table lacks, since `sizes.at` below would throw on it.
    ASSERT_TRUE(sizes.count(name)) << name;
    ASSERT_TRUE(fs::exists(kBuildDir / name)) << name;
    EXPECT_EQ(icon_test::picture_sizes(kBuildDir / name), sizes.at(name)) << name;
  }
}

TEST(BundleIcons, FullSizeIconsHoldExactlyTheWindowIconsPixels) {
  const auto pixels = window_icon_pixels();
  EXPECT_EQ(icon_test::decoded_rgba(kBuildDir / "icons/icon.png"), pixels);
  EXPECT_EQ(icon_test::decoded_rgba(kBuildDir / "icons/128x128@2x.png"), pixels);
  // Picture indexes start at 0, so 5 is the last of the six in the .ico, the 256x256 one.
  EXPECT_EQ(icon_test::decoded_rgba(kBuildDir / "icons/icon.ico", 5), pixels);
}

TEST(BundleIcons, SmallIconsAreTheWindowIconShrunk) {
  const auto pixels = window_icon_pixels();
  // The expected bytes come from the scaler itself, so this checks the chosen side and the
  // encoding, not the averaging. At 32, each target pixel covers 8 x 8 source pixels.
  EXPECT_EQ(icon_test::decoded_rgba(kBuildDir / "icons/32x32.png"), icons::shrink_rgba(pixels, 256, 32));
  EXPECT_EQ(icon_test::decoded_rgba(kBuildDir / "icons/128x128.png"), icons::shrink_rgba(pixels, 256, 128));
  EXPECT_EQ(icon_test::decoded_rgba(kBuildDir / "icons/icon.ico", 0), icons::shrink_rgba(pixels, 256, 16));
}

TEST(MakeBundleIcon, RefusesUnknownNamesAndPicturesOfAnotherSize) {
  const auto icon = config::default_window_icon();
  EXPECT_FALSE(icons::make_bundle_icon(icon, "64x64.png").ok());
  // 16 * 16 * 4 = 1024 bytes agree with the stated sides, and `icon.png` is a known name, so only
  // the size can cause the refusal.
  const std::vector<std::uint8_t> small(16 * 16 * 4, 255);
  const auto failed = icons::make_bundle_icon(config::WindowIcon{small, 16, 16}, "icon.png");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "the icon is 16 x 16, not 256 x 256");
}

}  // namespace
