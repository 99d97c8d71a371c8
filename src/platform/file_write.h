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

/// Replaces the file with one that only its owner can read and write (0600 on POSIX; on Windows
/// the folder's access list, which in the user's profile keeps other users out): the bytes go
/// into a new file of that mode beside it, which is then renamed over it, so no wider copy
/// exists at any moment, whatever the mode of an earlier file. Fails with the system's error text.
core::Status replace_private_file(const std::filesystem::path& file, std::string_view bytes);

}  // namespace platform
