#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "accounts/settings_file.h"
#include "core/paths.h"

namespace accounts {

core::Result<std::string> read_whole_file(const std::string& path) {
  std::ifstream in(core::utf8_path(path), std::ios::binary);
  if (!in) return core::fail(std::make_error_code(std::errc::no_such_file_or_directory).message());
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return core::fail(std::make_error_code(std::errc::io_error).message());
  return bytes.str();
}

}  // namespace accounts
