#pragma once
// The unified diff of one listed file: git's own diff of the two whole sides, read as far as the
// shown lines need.

#include <cstdint>
#include <string>
#include <vector>

#include "backup/diff_lines.h"
#include "backup/listed_name.h"
#include "core/result.h"

namespace backup {

/// The two sides of one listed file's unified diff: the committed path at `from`, and the
/// work-tree path at `to` (a revision, or "WORKTREE" for the disk).
struct UnifiedSides {
  ListedFile listed;
  std::string from;
  std::string to;
};

/// The lines of git's diff of the file with "-U3" over `range` (the revisions that "diff" takes:
/// "HEAD" for the work tree, or "A..B"), read no further than the shown lines need (git is ended
/// then). A side beyond kCompareLimit is binary to git by its size: under git's notice of
/// differing binary files a "meta" line then says that the file is not compared line by line,
/// with both sizes. Fails with git's text.
/// The note of a file not compared line by line: "… 文件超过 64 MiB，不逐行对比（旧版本 {old}
/// 字节，新版本 {new} 字节）".
std::string too_large_note(std::uint64_t old_size, std::uint64_t new_size);

core::Result<std::vector<DiffLine>> unified_diff_lines(const UnifiedSides& sides, const std::string& range);

}  // namespace backup
