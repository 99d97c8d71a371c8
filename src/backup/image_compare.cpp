#include "backup/image_compare.h"

#include <array>
#include <string_view>

#include "backup/pair_view.h"
#include "core/base64.h"
#include "core/json.h"

namespace backup {
namespace {

// One side {"data","label","missing"} written straight as JSON text: the data URL is most of a
// reply of up to 32 MiB, and a JSON value of it would be copied and scanned twice more. Its text
// needs no escape (the extension is one of the image names, the rest is base64).
void append_image_side(std::string& out, const std::string& folder, const std::string& revision,
                       const std::string& extension, const FileBytes& side) {
  out += "{\"data\":\"";
  append_image_data_url(out, extension, side);
  out += "\",\"label\":";
  core::append_json_string(out, short_rev_label(folder, revision));
  out += side.missing ? ",\"missing\":true}" : ",\"missing\":false}";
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

void append_image_data_url(std::string& out, const std::string& extension, const FileBytes& side) {
  if (side.missing) return;
  out += "data:image/";
  out += extension;
  out += ";base64,";
  core::append_base64(out, side.bytes);
}

std::string image_pair_view(const ListedFile& listed, const std::string& file,
                            const std::string& from, const std::string& to) {
  const std::string& folder = listed.top;
  const std::string notice = core::to_json_text(
      core::Json{{"binary", true},
                 {"file", file},
                 {"kind", "binary"},
                 {"message", "图片超过 12MB，窗口内不预览（可用「打开本地文件夹」用外部工具查看）"}});
  // Each side's size is read before its bytes: an oversize one is never read.
  const FileBytes left = file_bytes_at(folder, listed.paths.committed, from, kMaxImageBytes);
  if (left.oversize) return notice;
  const FileBytes right = file_bytes_at(folder, listed.paths.work_tree, to, kMaxImageBytes);
  if (right.oversize) return notice;
  const std::string extension = file_extension(listed.paths.work_tree);
  // The members in ascending key order, as every reply has them.
  std::string text;
  text.reserve(file.size() + 2 * extension.size() + (left.bytes.size() + right.bytes.size()) / 3 * 4 + 256);
  text += "{\"file\":";
  core::append_json_string(text, file);
  text += ",\"kind\":\"image\",\"left\":";
  append_image_side(text, folder, from, extension, left);
  text += ",\"right\":";
  append_image_side(text, folder, to, extension, right);
  const bool same = !left.missing && !right.missing && left.bytes == right.bytes;
  text += same ? ",\"same\":true}" : ",\"same\":false}";
  return text;
}

}  // namespace backup
