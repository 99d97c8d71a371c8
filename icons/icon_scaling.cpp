/*
 * Shrinks a square picture by area averaging. One table of overlaps between source and target
 * pixels is built per call and serves rows and columns alike, because both pictures are square.
 * Each target pixel then sums the source pixels under it, weighted by overlap and alpha, and the
 * sums are divided back into plain colour and mean alpha. The argument checks come first because
 * the loops index the bytes without further tests.
 */
#include "icons/icon_scaling.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace icons {
namespace {

// The source pixels that one target pixel covers along one axis, with the covered length.
struct Span {
  std::uint32_t first = 0;
  std::vector<double> weights;
};

std::vector<Span> coverage(std::uint32_t size, std::uint32_t target) {
  // For size 3 and target 2 the scale is 1.5: target 0 starts at source 0 with weights 1 and 0.5,
  // target 1 starts at source 1 with weights 0.5 and 1.
  const double scale = double(size) / target;
  std::vector<Span> spans(target);
  for (std::uint32_t t = 0; t < target; ++t) {
    const double begin = t * scale, end = (t + 1) * scale;
    Span& span = spans[t];
    span.first = static_cast<std::uint32_t>(std::floor(begin));
    // Rounding may push the last end slightly above size, and ceil would then name a pixel past
    // the edge; the min prevents that.
    const auto last = std::min(size, static_cast<std::uint32_t>(std::ceil(end)));
    for (std::uint32_t s = span.first; s < last; ++s) {
      span.weights.push_back(std::min(end, s + 1.0) - std::max(begin, double(s)));
    }
  }
  return spans;
}

std::uint8_t to_byte(double value) { return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

}  // namespace

std::vector<std::uint8_t> shrink_rgba(std::span<const std::uint8_t> rgba, std::uint32_t size, std::uint32_t target) {
  if (target == 0 || target > size) throw std::invalid_argument("shrink_rgba: target outside 1..size");
  if (rgba.size() != std::size_t(size) * size * 4) throw std::invalid_argument("shrink_rgba: bytes do not match size");
  if (target == size) return {rgba.begin(), rgba.end()};

  const auto spans = coverage(size, target);
  const double area = (double(size) / target) * (double(size) / target);
  std::vector<std::uint8_t> out(std::size_t(target) * target * 4);
  for (std::uint32_t ty = 0; ty < target; ++ty) {
    for (std::uint32_t tx = 0; tx < target; ++tx) {
      double premultiplied[3] = {0, 0, 0}, alpha = 0;
      const Span& rows = spans[ty];
      const Span& columns = spans[tx];
      for (std::size_t j = 0; j < rows.weights.size(); ++j) {
        for (std::size_t i = 0; i < columns.weights.size(); ++i) {
          const double weight = rows.weights[j] * columns.weights[i];
          const std::uint8_t* pixel = &rgba[((std::size_t(rows.first) + j) * size + columns.first + i) * 4];
          const double a = weight * pixel[3];
          for (int c = 0; c < 3; ++c) premultiplied[c] += a * pixel[c];
          alpha += a;
        }
      }
      std::uint8_t* result = &out[(std::size_t(ty) * target + tx) * 4];
      // Dividing by the summed alpha undoes the weighting. A fully transparent area has a sum of
      // 0, so it becomes black instead of dividing by zero.
      for (int c = 0; c < 3; ++c) result[c] = alpha > 0 ? to_byte(premultiplied[c] / alpha) : 0;
      result[3] = to_byte(alpha / area);
    }
  }
  return out;
}

}  // namespace icons
