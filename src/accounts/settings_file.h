#pragma once
// Reading a settings file whole (platform::replace_settings_file writes one whole).

#include <string>

#include "core/result.h"

namespace accounts {

/// The file's bytes; fails with the system's error text (a folder fails too).
core::Result<std::string> read_whole_file(const std::string& path);

}  // namespace accounts
