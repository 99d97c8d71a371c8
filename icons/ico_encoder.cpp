/*
 * Writes a header, one fixed-size entry per picture, then the PNG bytes. Offsets follow from the
 * lengths alone, so entries can precede the data, provided both loops keep the same order.
 */
#include "icons/ico_encoder.h"

#include <stdexcept>

namespace icons {
namespace {

// Icon files are little-endian.
void put_u16(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

// Low half first: 0x00010016 becomes the bytes 16 00 01 00.
void put_u32(std::string& out, std::uint32_t value) {
  put_u16(out, value & 0xFFFF);
  put_u16(out, value >> 16);
}

constexpr std::uint32_t kHeaderBytes = 6, kEntryBytes = 16;

}  // namespace

std::string encode_ico(const std::vector<IcoImage>& images) {
  // The count field has 16 bits; 65536 would be written as 0.
  if (images.empty() || images.size() > 0xFFFF) throw std::invalid_argument("encode_ico: 1 to 65535 pictures");
  std::string out;
  put_u16(out, 0);  // reserved
  put_u16(out, 1);  // an icon, not a cursor
  put_u16(out, static_cast<std::uint32_t>(images.size()));
  // The first picture follows all entries: for six pictures, 6 + 16 * 6 = 102.
  auto offset = static_cast<std::uint32_t>(kHeaderBytes + kEntryBytes * images.size());
  for (const IcoImage& image : images) {
    if (image.size == 0 || image.size > 256) throw std::invalid_argument("encode_ico: a side outside 1..256");
    const auto side = static_cast<char>(image.size == 256 ? 0 : image.size);  // 0 stands for 256
    out.push_back(side);
    out.push_back(side);
    out.push_back(0);  // no palette
    out.push_back(0);  // reserved
    put_u16(out, 1);   // colour planes
    put_u16(out, 32);  // bits per pixel
    put_u32(out, static_cast<std::uint32_t>(image.png.size()));
    put_u32(out, offset);
    // After 500 bytes at 102, the next picture starts at 602.
    offset += static_cast<std::uint32_t>(image.png.size());
  }
  for (const IcoImage& image : images) out += image.png;
  return out;
}

}  // namespace icons
