#include "accounts/paths.h"

#include <system_error>

namespace accounts {

std::filesystem::path native_path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8_path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool entry_exists(const std::string& utf8) {
  std::error_code error;
  (void)std::filesystem::status(native_path(utf8), error);
  return !error;
}

}  // namespace accounts
