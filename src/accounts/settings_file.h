#pragma once
// Reading a settings file whole, and writing it whole without ever leaving half of it: the
// bytes go to a temporary file beside it, which is then renamed over the old one.

#include <string>
#include <string_view>

#include "core/result.h"

namespace accounts {

/// The file's bytes; fails with the system's error text (a folder fails too).
core::Result<std::string> read_whole_file(const std::string& path);

/// Replaces the file at `path` by `bytes` (creating it when missing), keeping the old file's
/// permissions (the default ones for a new file); the parent folder must exist. Fails with the
/// system's error text; the old file is then left as it was.
core::Status replace_file(const std::string& path, std::string_view bytes);

}  // namespace accounts
