/*
 * Builds the whole file in memory. The rows, each led by its filter byte, are compressed as one
 * zlib stream, which becomes a single IDAT chunk between IHDR and IEND. The chunks must be
 * appended in that order after the signature.
 */
#include "icons/png_encoder.h"

#include <zlib.h>

#include <stdexcept>
#include <string_view>
#include <vector>

namespace icons {
namespace {

// PNG stores numbers with the most significant byte first, so 13 becomes 0, 0, 0, 13 on every
// platform.
void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// A chunk: length, type, data, and the CRC of type and data.
void put_chunk(std::string& out, std::string_view type, std::string_view data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  // The length counts the data alone and stays outside the CRC, so the start of the type is noted
  // only after the length is written.
  const std::size_t type_at = out.size();
  out.append(type);
  out.append(data);
  const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + type_at);
  put_u32(out, static_cast<std::uint32_t>(crc32(0L, bytes, static_cast<uInt>(out.size() - type_at))));
}

}  // namespace

std::string encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  const std::size_t row_bytes = std::size_t(width) * 4;
  if (width == 0 || height == 0 || rgba.size() != row_bytes * height) {
    throw std::invalid_argument("encode_png: pixel bytes do not match the size");
  }

  // Each row goes out with filter type 0 (none) in front of it.
  std::vector<Bytef> raw;
  raw.reserve((row_bytes + 1) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), rgba.begin() + y * row_bytes, rgba.begin() + (y + 1) * row_bytes);
  }
  // The bound covers the worst case, so one call is enough. compress2 then replaces packed_size
  // with the real length, which is why IDAT uses it and not packed.size().
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<Bytef> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK) {
    throw std::runtime_error("encode_png: zlib could not compress the pixels");
  }

  std::string header;
  put_u32(header, width);
  put_u32(header, height);
  // The explicit length keeps the zero bytes, at which a plain literal would end.
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, adaptive filters, no interlace

  std::string out("\x89PNG\r\n\x1a\n", 8);
  put_chunk(out, "IHDR", header);
  put_chunk(out, "IDAT", std::string_view(reinterpret_cast<const char*>(packed.data()), packed_size));
  put_chunk(out, "IEND", "");
  return out;
}

}  // namespace icons
