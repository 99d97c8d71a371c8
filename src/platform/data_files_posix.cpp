/*
 * Finds the executable's folder through the /proc/self/exe link, giving an empty path on failure.
 */
#include "platform/data_files.h"

#include <system_error>

namespace platform {

std::filesystem::path executable_dir() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || exe.empty()) return {};
  return exe.parent_path();
}

}  // namespace platform
