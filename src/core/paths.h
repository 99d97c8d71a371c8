#pragma once
// Paths from and to the program's UTF-8 texts. A path built from a narrow std::string is read in
// the system's code page on Windows (byte by byte there), so every path is made here.

#include <filesystem>
#include <string>
#include <string_view>

namespace core {

/// The path that a UTF-8 text names.
std::filesystem::path utf8_path(std::string_view text);

/// The UTF-8 text of a path.
std::string path_text(const std::filesystem::path& path);

/// Whether the UTF-8 text names a folder (a link to one counts); false when it cannot be told.
bool is_folder(std::string_view text);

}  // namespace core
