#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "accounts/settings_file.h"
#include "core/paths.h"

namespace accounts {
namespace {

std::atomic<unsigned> temp_counter{0};

}  // namespace

core::Result<std::string> read_whole_file(const std::string& path) {
  std::ifstream in(core::utf8_path(path), std::ios::binary);
  if (!in) return core::fail(std::make_error_code(std::errc::no_such_file_or_directory).message());
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return core::fail(std::make_error_code(std::errc::io_error).message());
  return bytes.str();
}

core::Status replace_file(const std::string& path, std::string_view bytes) {
  const std::filesystem::path target = core::utf8_path(path);
  std::filesystem::path temp = target;
  temp += ".tmp-" + std::to_string(temp_counter++);
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return core::fail(std::make_error_code(std::errc::permission_denied).message());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      return core::fail(std::make_error_code(std::errc::io_error).message());
    }
  }
  std::error_code error;
  std::filesystem::rename(temp, target, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return core::fail(error.message());
  }
  return core::ok_status();
}

}  // namespace accounts
