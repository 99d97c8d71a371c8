/*
 * Reads a file whole through a binary stream, after turning away what is neither a regular file
 * nor a folder.
 */
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "accounts/settings_file.h"
#include "core/paths.h"

namespace accounts {

core::Result<std::string> read_whole_file(const std::string& path) {
  std::error_code status_error;
  const auto type = std::filesystem::status(core::utf8_path(path), status_error).type();
  // A folder, or a path whose status fails, goes on to the open below, whose failure gives the
  // error text.
  if (!status_error && type != std::filesystem::file_type::regular && type != std::filesystem::file_type::directory) {
    return core::fail(std::string(kNotARegularFile));
  }
  std::ifstream in(core::utf8_path(path), std::ios::binary);
  if (!in) return core::fail(std::make_error_code(std::errc::no_such_file_or_directory).message());
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return core::fail(std::make_error_code(std::errc::io_error).message());
  return bytes.str();
}

}  // namespace accounts
