#include "backup/worktree_file.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>

#include "core/paths.h"

namespace backup {
namespace fs = std::filesystem;

namespace {

// The system's text of an error the file system library reported, in the form of
// platform::system_error_text.
core::Failure system_failure(const std::error_code& error) {
  return core::fail(error.message() + " (os error " + std::to_string(error.value()) + ")");
}

core::Failure system_failure(std::errc error) { return system_failure(std::make_error_code(error)); }

bool lies_within(const fs::path& inner, const fs::path& outer) {
  const fs::path relative = inner.lexically_relative(outer);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

std::optional<fs::path> worktree_file_path(const std::string& folder, const std::string& file) {
  const fs::path relative = core::utf8_path(file);
  if (relative.has_root_name() || relative.has_root_directory()) return std::nullopt;
  for (const auto& part : relative) {
    if (part == "..") return std::nullopt;
  }
  return core::utf8_path(folder) / relative;
}

namespace {

// The file opened for reading after the checks of read_worktree_file, with its size (0 when the
// size cannot be read).
struct OpenedFile {
  std::ifstream stream;
  std::size_t size = 0;
};

core::Result<OpenedFile> open_worktree_file(const std::string& folder, const std::string& file) {
  const auto target = worktree_file_path(folder, file);
  if (!target) return system_failure(std::errc::permission_denied);

  // A link inside the work tree may point anywhere; only what resolves inside the folder is read.
  std::error_code error;
  const fs::path real = fs::canonical(*target, error);
  if (error) return system_failure(error);
  const fs::path root = fs::canonical(core::utf8_path(folder), error);
  if (error) return system_failure(error);
  if (!lies_within(real, root)) return system_failure(std::errc::permission_denied);
  if (fs::is_directory(real, error)) return system_failure(std::errc::is_a_directory);

  errno = 0;
  OpenedFile opened;
  opened.stream.open(real, std::ios::binary);
  if (!opened.stream.is_open()) {
    return system_failure(std::error_code(errno != 0 ? errno : EIO, std::generic_category()));
  }
  const auto size = fs::file_size(real, error);
  opened.size = error ? 0 : static_cast<std::size_t>(size);
  return opened;
}

}  // namespace

core::Result<std::string> read_worktree_file(const std::string& folder, const std::string& file) {
  auto opened = open_worktree_file(folder, file);
  if (!opened.ok()) return opened.failure();
  std::ifstream& stream = opened.value().stream;
  // Read in one piece of the file's size (it may still change: read to the end regardless).
  std::string bytes;
  bytes.resize(opened.value().size);
  stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(stream.gcount()));
  if (stream.bad()) return system_failure(std::errc::io_error);
  if (stream) {
    std::ostringstream rest;
    rest << stream.rdbuf();
    if (stream.bad()) return system_failure(std::errc::io_error);
    bytes += std::move(rest).str();
  }
  return bytes;
}

core::Result<std::string> read_worktree_file_until(const std::string& folder, const std::string& file,
                                                   const std::function<bool(std::string_view)>& enough) {
  auto opened = open_worktree_file(folder, file);
  if (!opened.ok()) return opened.failure();
  std::ifstream& stream = opened.value().stream;
  constexpr std::size_t kPiece = 256 * 1024;
  std::string bytes;
  while (stream) {
    const std::size_t at = bytes.size();
    bytes.resize(at + kPiece);
    stream.read(bytes.data() + at, static_cast<std::streamsize>(kPiece));
    bytes.resize(at + static_cast<std::size_t>(stream.gcount()));
    if (stream.bad()) return system_failure(std::errc::io_error);
    if (enough(bytes)) break;
  }
  return bytes;
}

}  // namespace backup
