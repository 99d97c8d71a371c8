#include "backup/worktree_file.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/process.h"

namespace backup {
namespace fs = std::filesystem;

namespace {

core::Failure system_failure(int error_number) {
  return core::fail(platform::system_error_text(error_number));
}

bool lies_within(const fs::path& inner, const fs::path& outer) {
  const fs::path relative = inner.lexically_relative(outer);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

std::optional<fs::path> worktree_file_path(const std::string& folder, const std::string& file) {
  const fs::path relative(file);
  if (relative.has_root_name() || relative.has_root_directory()) return std::nullopt;
  for (const auto& part : relative) {
    if (part == "..") return std::nullopt;
  }
  return fs::path(folder) / relative;
}

core::Result<std::string> read_worktree_file(const std::string& folder, const std::string& file) {
  const auto target = worktree_file_path(folder, file);
  if (!target) return system_failure(EACCES);

  // A link inside the work tree may point anywhere; only what resolves inside the folder is read.
  std::error_code error;
  const fs::path real = fs::canonical(*target, error);
  if (error) return system_failure(error.value());
  const fs::path root = fs::canonical(folder, error);
  if (error) return system_failure(error.value());
  if (!lies_within(real, root)) return system_failure(EACCES);
  if (fs::is_directory(real, error)) return system_failure(EISDIR);

  errno = 0;
  std::ifstream stream(real, std::ios::binary);
  if (!stream.is_open()) return system_failure(errno != 0 ? errno : EIO);
  std::ostringstream bytes;
  bytes << stream.rdbuf();
  if (stream.bad()) return system_failure(errno != 0 ? errno : EIO);
  return std::move(bytes).str();
}

}  // namespace backup
