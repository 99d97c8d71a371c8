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

/// The diff's lines classified by their first bytes; more than 3000 are cut to the first 3000
/// followed by one "meta" notice. Never fails.
std::vector<DiffLine> diff_to_lines(std::string_view diff_text);

/// A diff text showing an untracked file's content as wholly added: a header line, then "+"
/// and each content line, at most 2000, then a cut notice when the content had more.
std::string untracked_diff_text(std::string_view content);

/// The lines as a JSON list of {"s","t"} objects.
core::Json diff_lines_to_json(const std::vector<DiffLine>& lines);

}  // namespace backup
