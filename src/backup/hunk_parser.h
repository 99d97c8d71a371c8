#pragma once
// The line ranges of a unified diff's hunk header ("@@ -o,c +n,s @@").

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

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

}  // namespace backup
