#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "config/app_context.h"

namespace {

TEST(AppContextTest, IdentityPackageAndGrantsOfTheBuiltContext) {
  auto built = config::build_app_context_on_own_thread(config::embedded_pages());
  ASSERT_TRUE(built.ok()) << built.error();
  const config::AppContext& context = built.value();
  EXPECT_EQ(context.config.product_name, "鹿灯 Pellmar");
  EXPECT_EQ(context.config.main_binary_name, "Pellmar");
  EXPECT_EQ(context.config.version, "0.3.12");
  EXPECT_EQ(context.config.dev_origin, (config::UrlOrigin{"http", "127.0.0.1", 3080}));
  EXPECT_EQ(context.package.name, "鹿灯 Pellmar");
  EXPECT_EQ(context.package.package_name, "desktop-tandrel");
  EXPECT_EQ(context.package.version, (config::SemanticVersion{0, 3, 12, "", ""}));
  EXPECT_EQ(context.package.authors, "");
  EXPECT_EQ(context.package.description, "");
  EXPECT_EQ(context.pages.entries.size(), config::embedded_pages().entries.size());
  EXPECT_TRUE(config::find_page(context.pages, "/index.html").has_value());
  EXPECT_TRUE(config::check_call(context.access, "backup_restore", "backup", config::PageOrigin::local_page()).ok());
  EXPECT_FALSE(config::check_call(context.access, "backup_restore", "main", config::PageOrigin::local_page()).ok());
  EXPECT_EQ(context.default_window_icon.rgba.data(), config::default_window_icon().rgba.data());
}

TEST(AppContextTest, SemanticVersions) {
  struct Case {
    const char* text;
    bool ok;
    config::SemanticVersion version;
  };
  const Case cases[] = {
      {"0.3.12", true, {0, 3, 12, "", ""}},
      {"1.0.0-beta.2+build.7", true, {1, 0, 0, "beta.2", "build.7"}},
      {"2.10.3+exp-sha.5114f85", true, {2, 10, 3, "", "exp-sha.5114f85"}},
      {"18446744073709551615.0.0", true, {18446744073709551615ull, 0, 0, "", ""}},
      {"18446744073709551616.0.0", false, {}},
      {"0.3", false, {}},
      {"0.3.12.1", false, {}},
      {"01.3.12", false, {}},
      {"v0.3.12", false, {}},
      {"0.3.-1", false, {}},
      {"0.3.12-", false, {}},
      {"0.3.12+", false, {}},
      {"0.3.12-a..b", false, {}},
      {"0.3.12-α", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    const auto parsed = config::parse_semantic_version(c.text);
    ASSERT_EQ(parsed.ok(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(parsed.value(), c.version) << c.text;
    }
  }
}

TEST(WindowIconTest, RoundedNavySquareWithGradientCharacters) {
  const auto icon = config::default_window_icon();
  ASSERT_EQ(icon.width, 256u);
  ASSERT_EQ(icon.height, 256u);
  ASSERT_EQ(icon.rgba.size(), 262144u);
  auto pixel = [&](int x, int y) { return &icon.rgba[(static_cast<std::size_t>(y) * 256 + x) * 4]; };
  for (auto [x, y] : {std::pair{0, 0}, {255, 0}, {0, 255}, {255, 255}, {6, 6}}) EXPECT_EQ(pixel(x, y)[3], 0) << x << "," << y;
  // Edges between the corners are opaque; the background is near-black navy, lighter below.
  for (auto [x, y] : {std::pair{128, 0}, {0, 128}, {128, 255}, {255, 128}, {128, 128}}) EXPECT_EQ(pixel(x, y)[3], 255);
  const auto* top = pixel(128, 8);
  const auto* bottom = pixel(128, 247);
  for (const auto* p : {top, bottom}) {
    EXPECT_LT(p[0], 0x40);
    EXPECT_GT(p[2], p[0]);
  }
  EXPECT_GT(bottom[0] + bottom[1] + bottom[2], top[0] + top[1] + top[2]);
  // The characters run from light blue at their left edge to violet at their right edge.
  auto inked = [&](int x, int y) { return pixel(x, y)[0] + pixel(x, y)[1] + pixel(x, y)[2] > 400; };
  const std::uint8_t* leftmost = nullptr;
  const std::uint8_t* rightmost = nullptr;
  for (int x = 0; x < 256 && !leftmost; ++x)
    for (int y = 0; y < 256 && !leftmost; ++y)
      if (inked(x, y)) leftmost = pixel(x, y);
  for (int x = 255; x >= 0 && !rightmost; --x)
    for (int y = 0; y < 256 && !rightmost; ++y)
      if (inked(x, y)) rightmost = pixel(x, y);
  ASSERT_TRUE(leftmost && rightmost);
  EXPECT_GT(leftmost[1], leftmost[0]);    // green above red: light blue
  EXPECT_GT(rightmost[0], rightmost[1]);  // red above green: violet
  EXPECT_GT(leftmost[2], 0xA0);
  EXPECT_GT(rightmost[2], 0xA0);
}

TEST(AppContextTest, FailureReportIsOneLineAndExitCode101) {
  std::ostringstream err;
  EXPECT_EQ(config::report_app_context_failure(err, "invalid semantic version: x"), 101);
  EXPECT_EQ(err.str(),
            "building the generated application context failed during its creation: invalid semantic version: x\n");
}

}  // namespace
