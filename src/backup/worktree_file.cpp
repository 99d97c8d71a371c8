#include "backup/worktree_file.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "core/paths.h"

namespace backup {
namespace fs = std::filesystem;

core::Failure file_system_failure(const std::error_code& error) {
  return core::fail(error.message() + " (os error " + std::to_string(error.value()) + ")");
}

namespace {

core::Failure system_failure(const std::error_code& error) { return file_system_failure(error); }

core::Failure system_failure(std::errc error) { return file_system_failure(std::make_error_code(error)); }

bool lies_within(const fs::path& inner, const fs::path& outer) {
  const fs::path relative = inner.lexically_relative(outer);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

std::optional<fs::path> worktree_file_path(const std::string& folder, const std::string& file) {
  // No file is named with a NUL: the system would read the name cut where it stands.
  if (file.find('\0') != std::string::npos) return std::nullopt;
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

}  // namespace

core::Result<platform::FileStart> read_worktree_file_start(const std::string& folder, const std::string& file,
                                                           std::size_t limit, platform::OverLimit over) {
  const auto place = place_of(folder, file);
  if (!place.ok()) return place.failure();
  // A folder on the way may be a link that points anywhere; nothing outside the folder is read.
  if (place->outside) return system_failure(std::errc::permission_denied);
  const fs::path entry = place->folder / place->name;

  std::error_code error;
  const fs::file_status status = fs::symlink_status(entry, error);
  if (status.type() == fs::file_type::not_found) return system_failure(std::errc::no_such_file_or_directory);
  if (error) return system_failure(error);
  if (fs::is_symlink(status)) {
    // git stores a link as its text, with "/" between its parts on every system.
    const fs::path link = fs::read_symlink(entry, error);
    if (error) return system_failure(error);
    const std::u8string text = link.generic_u8string();
    platform::FileStart start;
    start.more = text.size() > limit;
    if (!start.more || over == platform::OverLimit::KeepStart) {
      start.bytes.assign(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(std::min(text.size(), limit)));
    }
    return start;
  }
  if (fs::is_directory(status)) return system_failure(std::errc::is_a_directory);
  // The one reader of files opened by path: a FIFO or a device is refused at once.
  return platform::read_file_start(entry, limit, over);
}

bool lies_beyond_link_out_of_folder(const std::string& folder, const std::string& file) {
  const auto place = place_of(folder, file);
  return place.ok() && place->outside;
}

}  // namespace backup
