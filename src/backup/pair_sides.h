#pragma once
// The two sides of a side-by-side comparison, both from what git compared: the old side's text
// as git read it, and the new side made of that text with git's hunks applied (their added lines
// taken from git's diff), so that the lines shown and the hunks are those of one version.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "backup/bounded_start.h"
#include "backup/line_ends.h"
#include "backup/pair_diff.h"
#include "platform/file_read.h"

namespace backup {

/// Both sides as far as they are shown, and whether git's hunks failed to fit the old side's
/// text (a hunk beyond its lines, a removed line that reads otherwise): then no row can be drawn.
struct PairSideTexts {
  platform::FileStart left;
  platform::FileStart right;
  bool unaligned = false;
};

/// Takes the old side's text piece by piece and makes both sides of it.
class PairSides {
 public:
  /// `diff` must outlive the sides; each side keeps `limit` bytes and `max_lines` lines.
  PairSides(const PairDiff& diff, std::size_t limit, std::size_t max_lines);
  /// The next piece of the old side's text; false once no more of it is needed.
  bool feed(std::string_view piece);
  /// Both sides, once the old side's text has been read (or, for a side without the file, at
  /// once): as far as it was needed, or whole.
  PairSideTexts finish();

 private:
  void start_line();
  void end_line();

  const PairDiff& diff_;
  BoundedStart left_;
  BoundedStart right_;
  std::size_t next_hunk_ = 0;
  std::uint64_t line_ = 1;  // the old line being read, counted from 1
  bool at_line_start_ = true;
  std::uint64_t removing_ = 0;  // old lines still to be left out of the new side, this one included
  std::size_t next_removed_ = 0;  // the next of git's removed lines to compare
  bool comparing_ = false;        // the line being read is one of them
  LineDigest digest_;
  bool stopped_ = false;  // no more of the old text was needed
  bool unaligned_ = false;
};

}  // namespace backup
