/*
 * Paints the icon pixel by pixel into a constant-size RGBA buffer and hands out a view of it. For
 * each pixel draw_icon() blends a vertical background gradient with the glyphs' horizontal one,
 * weighted by glyph coverage, and takes the alpha from the rounded square.
 */
#include "config/window_icon.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "config/icon_glyphs.h"

namespace config {
namespace {

constexpr int kSize = 256;
constexpr double kCornerRadius = 56.0;

struct Color {
  double r, g, b;
};

Color mix(Color a, Color b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// Coverage (0..1) of the pixel centred at (x, y) by the rounded square filling the picture.
double square_coverage(double x, double y) {
  // Within 72 of the centre on an axis the distance counts as 0, so only the corners are rounded.
  // At the middle of the left edge x = 0.5 gives 55.5 - 56 = -0.5 and thus full coverage.
  const double inner = kSize / 2.0 - kCornerRadius;
  const double dx = std::max(std::abs(x - kSize / 2.0) - inner, 0.0);
  const double dy = std::max(std::abs(y - kSize / 2.0) - inner, 0.0);
  const double outside = std::hypot(dx, dy) - kCornerRadius;
  return std::clamp(0.5 - outside, 0.0, 1.0);
}

double glyph_coverage(const char* const* glyph, int x, int y) {
  if (x < 0 || y < 0 || x >= kIconGlyphSize || y >= kIconGlyphSize) return 0.0;
  // Each character is one hexadecimal digit in lower case: "0" is no ink, "f" is 15 / 15 = 1.
  const char digit = glyph[y][x];
  const int level = digit >= 'a' ? digit - 'a' + 10 : digit - '0';
  return level / 15.0;
}

std::array<std::uint8_t, kSize * kSize * 4> draw_icon() {
  const Color top{0x0A, 0x10, 0x22};
  const Color bottom{0x18, 0x22, 0x44};
  const Color light_blue{0x7D, 0xD3, 0xFC};
  const Color violet{0xA7, 0x8B, 0xFA};
  constexpr int glyph_top = (kSize - kIconGlyphSize) / 2;
  constexpr int deer_left = 24;
  constexpr int lamp_left = kSize - 24 - kIconGlyphSize;

  std::array<std::uint8_t, kSize * kSize * 4> rgba{};
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      Color color = mix(top, bottom, y / double(kSize - 1));
      const double ink = std::max(glyph_coverage(kIconGlyphDeer, x - deer_left, y - glyph_top),
                                  glyph_coverage(kIconGlyphLamp, x - lamp_left, y - glyph_top));
      const double across = std::clamp((x - deer_left) / double(lamp_left + kIconGlyphSize - deer_left), 0.0, 1.0);
      color = mix(color, mix(light_blue, violet, across), ink);
      const double alpha = square_coverage(x + 0.5, y + 0.5);
      std::uint8_t* pixel = &rgba[(static_cast<std::size_t>(y) * kSize + x) * 4];
      pixel[0] = static_cast<std::uint8_t>(std::lround(color.r));
      pixel[1] = static_cast<std::uint8_t>(std::lround(color.g));
      pixel[2] = static_cast<std::uint8_t>(std::lround(color.b));
      // The colours are not multiplied by alpha, so even fully transparent corners carry the
      // background colour.
      pixel[3] = static_cast<std::uint8_t>(std::lround(alpha * 255));
    }
  }
  return rgba;
}

}  // namespace

WindowIcon default_window_icon() {
  // The returned span refers to this array, so it must be static to outlive the call.
  static const auto pixels = draw_icon();
  return WindowIcon{pixels, kSize, kSize};
}

}  // namespace config
