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

/// The whole file as raw bytes; fails with the system's error text when there is no path for
/// it, it is a folder or unreadable, or it resolves (through links) to a place outside `folder`.
core::Result<std::string> read_worktree_file(const std::string& folder, const std::string& file);

/// As read_worktree_file, but read piece by piece and stopped early once `enough` says yes to
/// the bytes read so far (it sees them after every piece); the whole file when it never does.
core::Result<std::string> read_worktree_file_until(const std::string& folder, const std::string& file,
                                                   const std::function<bool(std::string_view)>& enough);

}  // namespace backup
