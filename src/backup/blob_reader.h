#pragma once
// A file's raw bytes at a revision or in the work tree, for the image comparison.

#include <string>

namespace backup {

/// The bytes of one side; `bytes` is empty when `missing` is true.
struct FileBytes {
  std::string bytes;
  bool missing = true;
};

/// `file` at `revision`: the work-tree file on disk for exactly "WORKTREE", else git's stored
/// content ("git show rev:file", raw bytes). Missing when it cannot be read; never fails.
FileBytes file_bytes_at(const std::string& folder, const std::string& file,
                        const std::string& revision);

}  // namespace backup
