#pragma once
// A file's raw bytes at a revision or in the work tree, for the comparisons.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_read.h"

namespace backup {

/// The bytes of one side; `bytes` is empty when `missing` or `oversize` is true.
struct FileBytes {
  std::string bytes;
  bool missing = true;
  bool oversize = false;  ///< larger than the limit it was read with, and not read
};

/// The size git gives for what `revision` holds at `file`; none when git cannot tell (no such
/// path there, or git fails).
std::optional<std::uint64_t> blob_size_at(const std::string& folder, const std::string& revision,
                                          const std::string& file);

/// The size of `file` at `revision`: the work-tree file's by the file system for exactly
/// "WORKTREE" (nothing of it read; a link's own size), else git's size of the blob; 0 where the
/// point holds no such file.
std::uint64_t side_size_at(const std::string& folder, const std::string& revision, const std::string& file);

/// The first `limit` bytes that `revision` holds for `file` (a link's text for a link), and
/// whether it holds more: git's output is read no further, and git is ended then. None when the
/// revision holds no file there (the path is absent, a folder or a submodule) or git fails.
/// `known_size`, when given, is the blob's size as git told it, for which room is made at once.
/// With `max_lines` above 0 git's output is read no further than the line after that many.
std::optional<platform::FileStart> blob_start_at(const std::string& folder, const std::string& revision,
                                                 const std::string& file, std::size_t limit,
                                                 std::size_t known_size = 0, std::size_t max_lines = 0);

/// `file` at `revision`: the work-tree file on disk for exactly "WORKTREE"
/// (read_worktree_file_start), else the revision's blob. Its size is read first: one above
/// `limit` gives `oversize` without a byte read. Missing when it cannot be read; never fails.
FileBytes file_bytes_at(const std::string& folder, const std::string& file, const std::string& revision,
                        std::size_t limit);

}  // namespace backup
