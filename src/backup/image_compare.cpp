#include "backup/image_compare.h"

#include <array>
#include <string_view>

#include "backup/pair_view.h"
#include "core/base64.h"

namespace backup {
namespace {

core::Json image_side(const std::string& folder, const std::string& revision,
                      const std::string& extension, const FileBytes& side) {
  return core::Json{{"data", image_data_url(extension, side)},
                    {"label", short_rev_label(folder, revision)},
                    {"missing", side.missing}};
}

}  // namespace

std::string file_extension(const std::string& file) {
  const auto dot = file.rfind('.');
  std::string extension = dot == std::string::npos ? file : file.substr(dot + 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

bool is_image_extension(const std::string& extension) {
  static constexpr std::array<std::string_view, 8> kImages = {"png", "jpg",  "jpeg", "gif",
                                                             "bmp", "ico",  "webp", "avif"};
  for (const auto image : kImages) {
    if (extension == image) return true;
  }
  return false;
}

std::string image_data_url(const std::string& extension, const FileBytes& side) {
  if (side.missing) return {};
  return "data:image/" + extension + ";base64," + core::base64_encode(side.bytes);
}

core::Json image_pair_view(const std::string& folder, const std::string& file,
                           const std::string& from, const std::string& to) {
  const FileBytes left = file_bytes_at(folder, file, from);
  const FileBytes right = file_bytes_at(folder, file, to);
  if (left.bytes.size() > kMaxImageBytes || right.bytes.size() > kMaxImageBytes) {
    return core::Json{{"binary", true},
                      {"file", file},
                      {"kind", "binary"},
                      {"message",
                       "图片超过 12MB，窗口内不预览（可用「打开本地文件夹」用外部工具查看）"}};
  }
  const std::string extension = file_extension(file);
  return core::Json{{"file", file},
                    {"kind", "image"},
                    {"left", image_side(folder, from, extension, left)},
                    {"right", image_side(folder, to, extension, right)},
                    {"same", !left.missing && !right.missing && left.bytes == right.bytes}};
}

}  // namespace backup
