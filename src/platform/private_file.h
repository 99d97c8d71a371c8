#pragma once
// Files that only the user may read: written whole, readable by their owner alone from the moment
// they exist. Implemented in private_file_posix.cpp and private_file_win32.cpp.

#include <string>
#include <string_view>

#include "core/result.h"

namespace platform {

/// Replaces the file at `path` with `bytes`: a new file only its owner can read and write (0600
/// on POSIX) is written beside it and renamed over it, so no wider copy ever exists, whatever
/// the mode of an earlier file was. The folder is not created. Fails with the system's error text.
core::Status write_private_file(const std::string& path, std::string_view bytes);

}  // namespace platform
