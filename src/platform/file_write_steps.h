#pragma once
// The steps of a whole-file replacement that differ per system, behind replace_settings_file
// and replace_private_file (file_write.cpp holds the steps that do not).

#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace platform {

/// Who may use the new file: as the old one allowed (the defaults for a new file), or its
/// owner alone.
enum class FileAccess { KeepExisting, OwnerOnly };

/// Creates `temporary` exclusively, writes the bytes, flushes them to disk and renames it over
/// `target` (then flushes the folder where the system can). While it is written the temporary
/// file is held so that remove_unused_temporary leaves it alone. On failure the temporary file
/// is removed and the target left as it was; the system's error text.
core::Status write_and_rename(const std::filesystem::path& temporary, const std::filesystem::path& target,
                              std::string_view bytes, FileAccess access);

/// Removes a leftover temporary file unless a writer still holds it.
void remove_unused_temporary(const std::filesystem::path& temporary);

}  // namespace platform
