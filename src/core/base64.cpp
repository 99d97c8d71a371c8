#include "core/base64.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace core {

void append_base64(std::string& out, std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Two output characters per look-up: the table of every 12-bit value.
  static const auto kPairs = [] {
    std::array<char, 2 * 4096> pairs{};
    for (std::size_t v = 0; v < 4096; ++v) {
      pairs[2 * v] = kAlphabet[v >> 6];
      pairs[2 * v + 1] = kAlphabet[v & 63];
    }
    return pairs;
  }();
  const auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
  // Encoded a block at a time into a small buffer and appended from there: appending character
  // by character cost more than the git run that read a large image.
  char block[4096];
  std::size_t used = 0;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    std::memcpy(block + used, &kPairs[2 * (group >> 12)], 2);
    std::memcpy(block + used + 2, &kPairs[2 * (group & 4095)], 2);
    used += 4;
    if (used == sizeof block) {
      out.append(block, used);
      used = 0;
    }
  }
  out.append(block, used);
  const std::size_t left = bytes.size() - i;
  if (left > 0) {
    const std::uint32_t group = at(i) << 16 | (left == 2 ? at(i + 1) << 8 : 0);
    out += kAlphabet[group >> 18 & 63];
    out += kAlphabet[group >> 12 & 63];
    out += left == 2 ? kAlphabet[group >> 6 & 63] : '=';
    out += '=';
  }
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  append_base64(out, bytes);
  return out;
}

}  // namespace core
