#pragma once
// The line ranges of a unified diff's hunk header ("@@ -o,c +n,s @@").

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace backup {

/// One hunk header of a zero-context diff: first old line `o`, old count `c`, first new line
/// `n`, new count `s`, as git writes them.
struct HunkRange {
  std::uint32_t o = 1;
  std::uint32_t c = 1;
  std::uint32_t n = 1;
  std::uint32_t s = 1;
  bool operator==(const HunkRange&) const = default;
};

/// (start, count) of a range text "start[,count]"; a piece that is missing, not an unsigned
/// 32-bit decimal number (one leading "+" allowed) or too big counts as 1.
std::pair<std::uint32_t, std::uint32_t> parse_hunk_range(std::string_view text);

/// The ranges of a line that begins with "@@"; never fails (unreadable numbers count as 1).
HunkRange parse_hunk_header(std::string_view line);

/// Most hunks that a pair view lists; the count of those beyond is given instead.
inline constexpr std::size_t kMaxPairHunks = 10000;

/// What the pair view takes from git's zero-context diff of one path.
struct PairDiff {
  std::vector<HunkRange> hunks;  ///< the hunk headers of the file's sections, in order, at most kMaxPairHunks
  std::uint64_t more_hunks = 0;  ///< the hunks after those listed
  bool binary = false;           ///< git reported the file binary ("Binary files ... differ")
};

/// The hunks and git's binary notice of a diff's sections; a section of a submodule (a gitlink,
/// mode 160000) counts for nothing, as the submodule is no file. Never fails.
PairDiff read_pair_diff(std::string_view diff);

/// read_pair_diff for a diff that comes in pieces (git's output as it is read): it keeps only the
/// header lines and hunk headers, never a changed line, whatever their length.
class PairDiffReader {
 public:
  /// Takes the next piece of the diff's text.
  void feed(std::string_view piece);
  /// What the whole diff gave, its last line without a line feed included.
  PairDiff finish();

 private:
  void take_line(std::string_view line);

  PairDiff read_;
  // The header of a section runs from its "diff --git" line to its first hunk; inside a hunk
  // every line begins with "+", "-", " " or "\\", so no content line passes for a header.
  bool in_header_ = false;
  bool gitlink_ = false;
  std::string line_;       // the start of the line being read, while it may be kept
  bool skipping_ = false;  // within a line that is not kept, up to its line feed
};

/// Appends the hunk as its compact JSON object {"c","n","o","s"}.
void append_hunk_json(std::string& out, const HunkRange& hunk);

}  // namespace backup
