#pragma once
// What a side-by-side comparison takes from git's zero-context diff of one file (run with
// "--full-index"): the hunks with the added lines that the new side shows, the blob git compared
// on the old side, and what changed besides lines (a mode, a submodule's commit).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backup/hunk_parser.h"
#include "backup/line_ends.h"

namespace backup {

/// Most hunks that a pair view lists; the count of those beyond is given instead.
inline constexpr std::size_t kMaxPairHunks = 10000;

/// One hunk of the diff and its added lines as far as a side shows them.
struct PairHunk {
  HunkRange range;
  std::optional<LineEndChange> line_ends;  ///< the hunk changes its lines' ends and nothing else
  std::string added;  ///< the added lines kept, each with its line feed (none where git marks the
                      ///< file's end)
  bool added_cut = false;  ///< added text beyond `added` was left out
};

/// A mode git names as changed for a file ("old mode", "new mode").
struct ModeChange {
  std::string old_mode;
  std::string new_mode;
};

/// The commits a submodule (a gitlink) names at the two points; empty where it is none.
struct SubmoduleChange {
  std::string old_commit;
  std::string new_commit;
};

/// What the diff gave.
struct PairDiff {
  std::vector<PairHunk>
      hunks;  ///< the hunks of the file's sections, in order, at most kMaxPairHunks
  std::uint64_t more_hunks = 0;  ///< the hunks after those listed
  bool binary = false;           ///< git reported the file binary ("Binary files ... differ")
  bool changed = false;          ///< git named the file at all: some section came
  bool old_file = false;  ///< a section holds a file on its old side (not absent, no submodule)
  bool new_file = false;  ///< likewise on its new side
  std::string old_blob;   ///< the old side's blob as git named it; empty when it named none
  std::optional<ModeChange> mode;
  std::optional<SubmoduleChange> submodule;
  /// The old line's number and digest (LineDigest) of each removed line up to the kept lines.
  std::vector<std::pair<std::uint32_t, std::uint64_t>> removed;
};

/// Reads the diff as it comes in pieces (git's output as it is read), holding no more of its
/// lines than the added lines up to the `kept_lines`-th new line and `kept_bytes` bytes in all
/// (one line and one byte more, to tell that more follows); a section of a submodule gives no
/// hunk, as the submodule is no file. Never fails.
class PairDiffReader {
 public:
  PairDiffReader(std::size_t kept_lines, std::size_t kept_bytes);
  /// Takes the next piece of the diff's text.
  void feed(std::string_view piece);
  /// What the whole diff gave, its last line without a line feed included.
  PairDiff finish();

 private:
  void start_line(char first);
  void take_piece(std::string_view piece);
  void end_line();
  void header_line(std::string_view line);
  void close_hunk();
  void close_section();

  std::size_t kept_lines_;
  std::size_t kept_bytes_;
  PairDiff read_;

  // The section being read: what its header lines said.
  struct Section {
    bool open = false;
    std::string old_mode, new_mode, old_oid, new_oid;
    bool mode_lines = false, created = false, deleted = false, binary = false;
    bool gitlink() const { return old_mode == "160000" || new_mode == "160000"; }
  } section_;

  // The hunk being read: the lines still to come of each side, where its next lines stand.
  bool in_hunk_ = false;
  std::uint32_t old_left_ = 0, new_left_ = 0;
  std::uint32_t old_line_ = 0, new_line_ = 0;
  bool listed_ = false;  // the hunk is one of those listed
  HunkLineEnds ends_;
  std::size_t added_bytes_ = 0;  // of every hunk's added lines kept

  // The line being read: its kind ('-', '+', ' ', '\\' in a hunk; 'h' a header line), the
  // start of a header line while it may matter, and whether its first byte came.
  char kind_ = 0;
  bool line_started_ = false;
  bool keeping_ = false;       // the added line being read is kept
  bool newline_kept_ = false;  // the line read last was an added line kept with its line feed
  std::string header_;
  LineDigest removed_digest_;
};

/// The reader's result for a whole diff text.
PairDiff read_pair_diff(std::string_view diff, std::size_t kept_lines, std::size_t kept_bytes);

/// Appends the hunk as its compact JSON object {"c","eol"?,"n","o","s"}; "eol" {"new","old"}
/// names each side's line ends (line_end_names) where the hunk changes nothing else.
void append_pair_hunk_json(std::string& out, const PairHunk& hunk);

}  // namespace backup
