#pragma once
// A file's raw bytes at a revision or in the work tree, for the image comparison.

#include <optional>
#include <string>

namespace backup {

/// The bytes of one side; `bytes` is empty when `missing` is true.
struct FileBytes {
  std::string bytes;
  bool missing = true;
};

/// The raw bytes that `revision` holds for `file` (a link's text for a link); none when the
/// revision holds no file there (the path is absent, a folder or a submodule) or git fails.
std::optional<std::string> blob_at(const std::string& folder, const std::string& revision,
                                   const std::string& file);

/// `file` at `revision`: the work-tree file on disk for exactly "WORKTREE" (read_worktree_file),
/// else blob_at. Missing when it cannot be read; never fails.
FileBytes file_bytes_at(const std::string& folder, const std::string& file,
                        const std::string& revision);

}  // namespace backup
