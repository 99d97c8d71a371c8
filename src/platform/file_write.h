#pragma once
// Writing whole files, with the system's error text on failure.

#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace platform {

/// Creates the file and writes the bytes; fails with the system's error text, also when
/// anything already exists at the path, which is then left untouched (an exclusive create).
core::Status write_new_file(const std::filesystem::path& file, std::string_view bytes);

/// Creates the file or replaces its content with the bytes; fails with the system's error text.
core::Status replace_file(const std::filesystem::path& file, std::string_view bytes);

/// Renames `from` over `to` in one step, replacing the file that `to` names (the name `to` never
/// stands missing meanwhile): how a lock file that holds a new version becomes the file. Fails
/// with the system's error text; both are then left as they were.
core::Status rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

/// Replaces a settings file whole, so that it is never seen half written, also after a crash:
/// the bytes go into a new file beside it (created exclusively under a random name), which is
/// flushed to disk, then renamed over it (on POSIX the folder is flushed after that). The new
/// file keeps the old one's permissions (the default ones when there was none). A symbolic link
/// is followed to its final target, which is replaced; the links stay. Before it writes, the
/// leftovers of this writer's temporary name beside the target (of a writer that was killed:
/// the target's name, ".tmp-" and exactly 16 lowercase hexadecimal digits) are removed, unless
/// a writer still holds one; no other file, the target included, is touched by that.
/// Fails with the system's error text; the target is then left as it was.
core::Status replace_settings_file(const std::filesystem::path& file, std::string_view bytes);

/// replace_settings_file for a file that only its owner can read and write (0600 on POSIX; on
/// Windows the folder's access list, which in the user's profile keeps other users out): the
/// new file has that mode from its creation, so no wider copy exists at any moment, whatever
/// the mode of an earlier file.
core::Status replace_private_file(const std::filesystem::path& file, std::string_view bytes);

}  // namespace platform
