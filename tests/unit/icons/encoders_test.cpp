// The PNG and icon files that the encoders write, read back by ImageMagick.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "icons/ico_encoder.h"
#include "icons/png_encoder.h"
#include "image_reader_support.h"

namespace {

using Pixels = std::vector<std::uint8_t>;

// Every byte different from its neighbours, alpha never 0 (a decoder may drop hidden colours).
Pixels pattern(std::uint32_t width, std::uint32_t height, int seed) {
  Pixels out(std::size_t(width) * height * 4);
  // A step of 37 modulo 256 keeps neighbours apart, and the seed shifts the whole sequence: seed 1
  // gives 11, 48, 85, 122. Setting the lowest bit then turns that last byte, an alpha, into 123.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>((i * 37 + seed * 11) % 256);
  for (std::size_t i = 3; i < out.size(); i += 4) out[i] |= 1;
  return out;
}

TEST(EncodePng, AnotherDecoderReadsBackTheSamePixels) {
  // 5x3 and 3x5 would expose swapped sides, and 300 is a width that does not fit in one byte.
  const struct {
    std::uint32_t width, height;
  } cases[] = {{1, 1}, {5, 3}, {3, 5}, {300, 2}};
  for (const auto& c : cases) {
    const Pixels pixels = pattern(c.width, c.height, int(c.width));
    const auto file = icon_test::write_temp_file(std::to_string(c.width) + "x" + std::to_string(c.height) + ".png",
                                                 icons::encode_png(pixels, c.width, c.height));
    EXPECT_EQ(icon_test::picture_sizes(file),
              (std::vector<std::string>{std::to_string(c.width) + "x" + std::to_string(c.height)}));
    EXPECT_EQ(icon_test::decoded_rgba(file), pixels) << c.width << "x" << c.height;
  }
}

TEST(EncodePng, RefusesBytesThatDoNotMatchTheSize) {
  // 2 x 2 pixels need 16 bytes, so 15 is one short. Zero bytes do match 0 x 0, so there the empty
  // size itself must be refused.
  EXPECT_THROW(icons::encode_png(Pixels(15), 2, 2), std::invalid_argument);
  EXPECT_THROW(icons::encode_png(Pixels(), 0, 0), std::invalid_argument);
}

TEST(EncodeIco, AnotherReaderFindsEveryPictureInOrder) {
  // 256 is the side that the format writes as 0.
  const std::vector<std::uint32_t> sides{16, 48, 256};
  std::vector<icons::IcoImage> images;
  for (auto side : sides) images.push_back({side, icons::encode_png(pattern(side, side, int(side)), side, side)});
  const auto file = icon_test::write_temp_file("three.ico", icons::encode_ico(images));

  EXPECT_EQ(icon_test::picture_sizes(file), (std::vector<std::string>{"16x16", "48x48", "256x256"}));
  for (std::size_t i = 0; i < sides.size(); ++i) {
    // The pattern is rebuilt with the same seed, the side, so a picture stored at another index
    // shows as a difference.
    EXPECT_EQ(icon_test::decoded_rgba(file, int(i)), pattern(sides[i], sides[i], int(sides[i]))) << sides[i];
  }
}

TEST(EncodeIco, RefusesNoPicturesAndSidesOutsideTheFormat) {
  const std::string png = icons::encode_png(pattern(1, 1, 0), 1, 1);
  EXPECT_THROW(icons::encode_ico({}), std::invalid_argument);
  // The PNG is valid, so only the side can be refused. A stored 0 already means 256, and 257 cut
  // to one byte would become 1.
  EXPECT_THROW(icons::encode_ico({{0, png}}), std::invalid_argument);
  EXPECT_THROW(icons::encode_ico({{257, png}}), std::invalid_argument);
}

}  // namespace
