#pragma once
// git's unified diff text cut into typed lines that a page colours one by one.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace backup {

/// One line of a unified diff: `t` is "hunk", "meta", "add", "del" or "ctx"; `s` is the text
/// shown (the line without its sign for "add" and "del", else the whole line).
struct DiffLine {
  std::string t;
  std::string s;
  bool operator==(const DiffLine&) const = default;
};

/// Most entries that diff_to_lines keeps before it appends its truncation notice.
inline constexpr std::size_t kMaxDiffLines = 3000;

/// Most content lines shown for a file that git does not track.
inline constexpr std::size_t kMaxUntrackedLines = 2000;

/// Most bytes shown of a diff's text (1 MiB): of git's output, or of the content of a file
/// that git does not track.
inline constexpr std::size_t kMaxDiffBytes = 1024 * 1024;

/// The diff's lines classified by their first bytes; more than 3000 are cut to the first 3000
/// followed by one "meta" notice. Never fails.
std::vector<DiffLine> diff_to_lines(std::string_view diff_text);

/// A diff text showing an untracked file's content as wholly added: a header line, then "+"
/// and each content line, at most 2000, then a cut notice when the content had more lines or
/// is `cut` itself (the first part of a longer file).
std::string untracked_diff_text(std::string_view content, bool cut = false);

/// Takes git's diff output as it is read and keeps what the shown lines need: its first 1 MiB,
/// and no more once it holds more than 3000 lines.
class DiffTextStart {
 public:
  /// Takes the next piece of the output; false once no more is needed.
  bool take(std::string_view piece);
  /// Marks what was taken as the first part of a longer diff, which lines() says.
  void mark_cut() { cut_ = true; }
  /// diff_to_lines of what was kept (invalid sequences replaced); when the byte bound cut it, the
  /// character it cut is left out, and a "meta" notice follows unless the 3000-line one ends it.
  std::vector<DiffLine> lines() const;

 private:
  std::string text_;
  std::size_t line_feeds_ = 0;
  bool cut_ = false;
};

/// The lines of a diff with a "meta" note after each hunk whose lines differ in their line ends
/// only ("… 以上改动只是换行符不同（LF → CRLF）"): `lines` are diff_to_lines of `raw`, the diff's
/// text as git wrote it (carriage returns kept), `cut` when raw is only the diff's first part. A
/// hunk cut short gets none; the 3000-entry cut holds for the notes too. Never fails.
std::vector<DiffLine> with_line_end_notes(std::vector<DiffLine> lines, std::string_view raw, bool cut = false);

/// The lines as a JSON list of {"s","t"} objects.
core::Json diff_lines_to_json(const std::vector<DiffLine>& lines);

}  // namespace backup
