/*
 * Converts by way of char8_t strings, which std::filesystem takes as UTF-8 on every platform.
 */
#include "core/paths.h"

#include <system_error>

namespace core {

std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string path_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool is_folder(std::string_view text) {
  // Receives the error of a failed query, which then gives false instead of throwing.
  std::error_code error;
  return std::filesystem::is_directory(utf8_path(text), error);
}

}  // namespace core
