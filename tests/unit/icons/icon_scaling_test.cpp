#include "icons/icon_scaling.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

using Pixels = std::vector<std::uint8_t>;

Pixels uniform(std::uint32_t size, std::array<std::uint8_t, 4> pixel) {
  Pixels out;
  for (std::uint32_t i = 0; i < size * size; ++i) out.insert(out.end(), pixel.begin(), pixel.end());
  return out;
}

TEST(ShrinkRgba, AveragesColoursWeightedByTheirAlpha) {
  // Opaque red, transparent green, opaque blue, half-covered white.
  const Pixels source{255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 255, 255, 255, 255, 128};
  // The transparent green lends no colour; alpha is the plain mean (638 / 4).
  EXPECT_EQ(icons::shrink_rgba(source, 2, 1), (Pixels{153, 51, 153, 160}));
}

TEST(ShrinkRgba, FullyTransparentAreasStayTransparentBlack) {
  EXPECT_EQ(icons::shrink_rgba(uniform(4, {200, 100, 50, 0}), 4, 2), uniform(2, {0, 0, 0, 0}));
}

TEST(ShrinkRgba, AUniformPictureStaysUniformAtEveryRatio) {
  // Non-integer ratios split source pixels between two targets; the shares must add up to one.
  const struct {
    std::uint32_t size, target;
  } cases[] = {{256, 128}, {256, 32}, {256, 24}, {256, 48}, {256, 16}, {256, 7}, {10, 3}, {5, 5}};
  for (const auto& c : cases) {
    EXPECT_EQ(icons::shrink_rgba(uniform(c.size, {18, 34, 68, 255}), c.size, c.target),
              uniform(c.target, {18, 34, 68, 255}))
        << c.size << " -> " << c.target;
  }
}

TEST(ShrinkRgba, AnEdgeLandsInTheColumnsThatCoverIt) {
  // Six columns, the left three black and the right three white, shrunk to four (ratio 1.5):
  // the edge at source column 3 falls exactly between target columns 1 and 2.
  Pixels source;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      const std::uint8_t v = x < 3 ? 0 : 255;
      source.insert(source.end(), {v, v, v, 255});
    }
  const Pixels shrunk = icons::shrink_rgba(source, 6, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(shrunk[(y * 4 + x) * 4], x < 2 ? 0 : 255) << x << "," << y;
  }
}

TEST(ShrinkRgba, RefusesTargetsOutsideThePictureAndMismatchedBytes) {
  const Pixels four = uniform(4, {1, 2, 3, 4});
  EXPECT_THROW(icons::shrink_rgba(four, 4, 0), std::invalid_argument);
  EXPECT_THROW(icons::shrink_rgba(four, 4, 5), std::invalid_argument);
  EXPECT_THROW(icons::shrink_rgba(four, 3, 2), std::invalid_argument);
}

}  // namespace
