#pragma once
// Reading a workspace file from disk by the path git names it with, never outside the folder.

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <string>

#include "core/result.h"

namespace backup {

/// The folder joined with `file`; none when `file` has a root or drive or a ".." component.
std::optional<std::filesystem::path> worktree_file_path(const std::string& folder,
                                                        const std::string& file);

/// The whole file as raw bytes; a symbolic link as its own text, as git stores it (never its
/// target's content, wherever it points). Fails with the system's error text when there is no
/// path for it, it is missing, a folder or unreadable, or a folder on its way is a link that
/// leads out of `folder`.
core::Result<std::string> read_worktree_file(const std::string& folder, const std::string& file);

/// As read_worktree_file, but read piece by piece and stopped early once `enough` says yes to
/// the bytes read so far (it sees them after every piece); the whole file when it never does.
core::Result<std::string> read_worktree_file_until(const std::string& folder, const std::string& file,
                                                   const std::function<bool(std::string_view)>& enough);

/// True when the readers refuse `file` because a folder on its way is a link that leads out of
/// `folder` (so that reading it would read a file outside the workspace).
bool lies_beyond_link_out_of_folder(const std::string& folder, const std::string& file);

}  // namespace backup
