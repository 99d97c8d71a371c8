#include "backup/worktree_file.h"

#include <cerrno>
#include <fstream>
#include <optional>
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

// Where the readers find `file`: the real folder that holds its entry (links of the folders on
// its way followed) and the entry's own name in it, not followed; `outside` when that folder
// lies outside `folder`.
struct Place {
  fs::path folder;
  fs::path name;
  bool outside = false;
};

core::Result<Place> place_of(const std::string& folder, const std::string& file) {
  const auto target = worktree_file_path(folder, file);
  if (!target) return system_failure(std::errc::permission_denied);
  std::error_code error;
  const fs::path root = fs::canonical(core::utf8_path(folder), error);
  if (error) return system_failure(error);
  const fs::path holder = fs::canonical(target->parent_path(), error);
  if (error) return system_failure(error);
  return Place{holder, target->filename(), !lies_within(holder, root)};
}

// The entry as the readers take it: a link's own text, or the file opened for reading with its
// size (0 when the size cannot be read).
struct OpenedFile {
  std::optional<std::string> link_text;
  std::ifstream stream;
  std::size_t size = 0;
};

core::Result<OpenedFile> open_worktree_file(const std::string& folder, const std::string& file) {
  const auto place = place_of(folder, file);
  if (!place.ok()) return place.failure();
  // A folder on the way may be a link that points anywhere; nothing outside the folder is read.
  if (place->outside) return system_failure(std::errc::permission_denied);
  const fs::path entry = place->folder / place->name;

  std::error_code error;
  const fs::file_status status = fs::symlink_status(entry, error);
  if (status.type() == fs::file_type::not_found) return system_failure(std::errc::no_such_file_or_directory);
  if (error) return system_failure(error);
  OpenedFile opened;
  if (fs::is_symlink(status)) {
    // git stores a link as its text, with "/" between its parts on every system.
    const fs::path link = fs::read_symlink(entry, error);
    if (error) return system_failure(error);
    const std::u8string text = link.generic_u8string();
    opened.link_text = std::string(text.begin(), text.end());
    return opened;
  }
  if (fs::is_directory(status)) return system_failure(std::errc::is_a_directory);

  errno = 0;
  opened.stream.open(entry, std::ios::binary);
  if (!opened.stream.is_open()) {
    return system_failure(std::error_code(errno != 0 ? errno : EIO, std::generic_category()));
  }
  const auto size = fs::file_size(entry, error);
  opened.size = error ? 0 : static_cast<std::size_t>(size);
  return opened;
}

}  // namespace

core::Result<std::string> read_worktree_file(const std::string& folder, const std::string& file) {
  auto opened = open_worktree_file(folder, file);
  if (!opened.ok()) return opened.failure();
  if (opened->link_text) return std::move(*opened->link_text);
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
  if (opened->link_text) return std::move(*opened->link_text);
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

bool lies_beyond_link_out_of_folder(const std::string& folder, const std::string& file) {
  const auto place = place_of(folder, file);
  return place.ok() && place->outside;
}

}  // namespace backup
