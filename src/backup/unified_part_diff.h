#pragma once
// The unified diff of one file: git's own headers, and for a side beyond the diff's byte bound
// the hunks of the sides' first parts, so that no git run holds a whole side.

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

/// git's options ("-c" and a setting, twice) under which a file beyond kMaxDiffBytes is never read
/// whole: it is hashed as a stream (stored, not compressed, on its way to the hash, as nothing is
/// written), and git's diff calls it binary by its size alone.
std::vector<std::string> big_file_options();

/// The lines of git's diff run with `args` (as a diff of the file without a bound takes them),
/// read as far as the shown lines need. git is run with every side beyond the bound taken as
/// binary by its size, which gives each file section's own headers without reading such a side
/// whole; a section that git calls binary while a side lies beyond the bound shows, under its
/// "---" and "+++" lines, the hunks of the first parts (diff_first_parts), and then the notice of
/// a cut diff. A section binary by its content or its attribute stays as git gave it. Fails with
/// git's text.
core::Result<std::vector<DiffLine>> unified_diff_lines(const UnifiedSides& sides, std::vector<std::string> args);

}  // namespace backup
