#pragma once
// Paths as the accounts module passes them around: UTF-8 text, turned into the platform's own
// path type only where a file is touched.

#include <filesystem>
#include <string>

namespace accounts {

/// The UTF-8 text as a filesystem path.
std::filesystem::path native_path(const std::string& utf8);

/// The filesystem path as UTF-8 text.
std::string utf8_path(const std::filesystem::path& path);

/// True when the entry's file information can be read (a folder counts; a broken link does not).
bool entry_exists(const std::string& utf8);

}  // namespace accounts
