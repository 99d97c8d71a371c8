#pragma once
// Reading a workspace file from disk by the path git names it with, never outside the folder.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "core/result.h"
#include "platform/file_read.h"

namespace backup {

/// The system's text of an error that the file system library reported, in the form of
/// platform::system_error_text, as a failure.
core::Failure file_system_failure(const std::error_code& error);

/// The folder joined with `file`; none when `file` has a root or drive or a ".." component, or
/// holds a NUL.
std::optional<std::filesystem::path> worktree_file_path(const std::string& folder,
                                                        const std::string& file);

/// The first `limit` bytes of the file (platform::read_file_start: opened without waiting, a
/// regular file only, `over` for a file larger than the limit), and whether it holds more; a
/// symbolic link as its own text, as git stores it (never its target's content, wherever it
/// points), cut likewise. Fails with the system's error text when there is no path for it, it
/// is missing, a folder or unreadable, or a folder on its way is a link that leads out of
/// `folder`; with platform::kNotARegularFile for a FIFO or a device.
core::Result<platform::FileStart> read_worktree_file_start(const std::string& folder, const std::string& file,
                                                           std::size_t limit,
                                                           platform::OverLimit over = platform::OverLimit::KeepStart);

/// True when the readers refuse `file` because a folder on its way is a link that leads out of
/// `folder` (so that reading it would read a file outside the workspace).
bool lies_beyond_link_out_of_folder(const std::string& folder, const std::string& file);

}  // namespace backup
