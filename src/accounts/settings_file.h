#pragma once
// Reading a settings file whole (platform::replace_settings_file writes one whole).

#include <string>
#include <string_view>

#include "core/result.h"

namespace accounts {

/// The failure text for a path that holds neither a regular file nor a folder.
inline constexpr std::string_view kNotARegularFile = "不是普通文件";

/// The file's bytes; fails at once with the system's error text, and for anything but a
/// regular file (a folder with the system's text, a FIFO or a device with kNotARegularFile).
core::Result<std::string> read_whole_file(const std::string& path);

}  // namespace accounts
