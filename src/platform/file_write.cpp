#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <system_error>

#include "platform/file_write.h"
#include "platform/file_write_steps.h"
#include "platform/process.h"

namespace platform {
namespace {

// A path's final target: symbolic links followed one by one, each relative to its own folder.
// A path that is no link (or does not exist) is its own target.
core::Result<std::filesystem::path> final_target(std::filesystem::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) return path;
    const std::filesystem::path next = std::filesystem::read_symlink(path, error);
    if (error) return core::fail(system_error_text(error.value()));
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return core::fail(system_error_text(static_cast<int>(std::errc::too_many_symbolic_link_levels)));
}

// The temporary name is the target's, ".tmp-" and this many lowercase hexadecimal digits.
constexpr std::size_t kSuffixDigits = 16;

std::filesystem::path::string_type temporary_prefix(const std::filesystem::path& target) {
  return target.filename().native() + std::filesystem::path(".tmp-").native();
}

bool is_own_temporary_name(const std::filesystem::path::string_type& name,
                           const std::filesystem::path::string_type& prefix) {
  if (name.size() != prefix.size() + kSuffixDigits || name.compare(0, prefix.size(), prefix) != 0) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](auto c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A writer killed between its write and its rename leaves its temporary file for good; the
// next write takes such files away. Only regular files of exactly this writer's name form: any
// other name that merely starts the same way ("X.tmp-notes") is the user's.
void remove_leftover_temporaries(const std::filesystem::path& target) {
  const auto prefix = temporary_prefix(target);
  std::error_code error;
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (!is_own_temporary_name(it->path().filename().native(), prefix)) continue;
    std::error_code ignored;
    if (it->symlink_status(ignored).type() == std::filesystem::file_type::regular) remove_unused_temporary(it->path());
  }
}

std::string random_suffix() {
  std::random_device source;
  const auto value = (static_cast<unsigned long long>(source()) << 32) ^ source();
  char text[kSuffixDigits + 1];
  std::snprintf(text, sizeof text, "%016llx", value);
  return text;
}

core::Status replace_whole(const std::filesystem::path& file, std::string_view bytes, FileAccess access) {
  // Writers of this process take turns, so that none removes another's file in the middle.
  static std::mutex writers;
  std::lock_guard lock(writers);
  auto target = final_target(file);
  if (!target.ok()) return target.failure();
  remove_leftover_temporaries(*target);
  std::filesystem::path temporary = *target;
  temporary += ".tmp-" + random_suffix();
  return write_and_rename(temporary, *target, bytes, access);
}

}  // namespace

core::Status replace_settings_file(const std::filesystem::path& file, std::string_view bytes) {
  return replace_whole(file, bytes, FileAccess::KeepExisting);
}

core::Status replace_private_file(const std::filesystem::path& file, std::string_view bytes) {
  return replace_whole(file, bytes, FileAccess::OwnerOnly);
}

}  // namespace platform
