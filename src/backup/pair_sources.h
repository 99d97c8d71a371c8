#pragma once
// The git runs behind a side-by-side comparison: git's zero-context diff of the file, the text
// git compared on the old side, the file at a point, and the tests of a work-tree file that git
// does not track or may convert. Each only reads the repository.

#include <cstdint>
#include <optional>
#include <string>

#include "backup/listed_name.h"
#include "backup/pair_diff.h"
#include "backup/pair_sides.h"
#include "core/result.h"

namespace backup {

/// git's zero-context diff (hunks, the old side's blob, what changed besides lines) of the
/// listed file from `from` to `to` (none: the disk), as far as a side shows its added lines
/// (`kept_lines`, `kept_bytes`); fails with git's text.
core::Result<PairDiff> file_pair_diff(const std::string& top, const ListedPaths& paths,
                                      const std::string& from, const std::optional<std::string>& to,
                                      std::size_t kept_lines, std::size_t kept_bytes);

/// git's diff of a work-tree file that it does not track against no file ("diff --no-index"):
/// the file as git would store it (its filter, encoding and textconv applied) as one hunk of
/// added lines; fails with git's text.
core::Result<PairDiff> untracked_file_diff(const std::string& top, const std::string& file,
                                           std::size_t kept_lines, std::size_t kept_bytes);

/// Reads the text git compares for a blob into `sides`: the object `object` (a blob's name, or
/// "REV:PATH"), its textconv applied by the attributes of `path`; git's output is read no further
/// than the sides need. Fails with git's text.
core::Status read_compared_text(const std::string& top, const std::string& object,
                                const std::string& path, PairSides& sides);

/// A blob that a revision holds at a path.
struct BlobEntry {
  std::string oid;
  std::uint64_t size = 0;
};

/// The blob `revision` holds at exactly `file`; none where it holds no file there (nothing, a
/// folder, a submodule) or git fails.
std::optional<BlobEntry> blob_entry(const std::string& top, const std::string& revision,
                                    const std::string& file);

/// True when `file` is a work-tree file (or link) that git does not track, ignored or not, as
/// git's listing of such files names it.
bool is_untracked_file(const std::string& top, const std::string& file);

/// True when git may compare the work-tree file as other than its bytes: a clean filter, a
/// working-tree encoding, or a diff driver (a textconv, or the driver's own test of binary) is
/// set for it. A failed test counts as true: git then decides.
bool may_be_converted(const std::string& top, const std::string& file);

}  // namespace backup
