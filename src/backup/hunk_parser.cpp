#include "backup/hunk_parser.h"

#include <optional>
#include <tuple>

#include "backup/output_lines.h"
#include "core/text.h"

namespace backup {
namespace {

std::optional<std::uint32_t> parse_unsigned32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> parse_hunk_range(std::string_view text) {
  const auto comma = text.find(',');
  const std::string_view start_piece = text.substr(0, comma);
  std::optional<std::uint32_t> count;
  if (comma != std::string_view::npos) {
    std::string_view rest = text.substr(comma + 1);
    count = parse_unsigned32(rest.substr(0, rest.find(',')));
  }
  return {parse_unsigned32(start_piece).value_or(1), count.value_or(1)};
}

HunkRange parse_hunk_header(std::string_view line) {
  while (core::starts_with(line, "@@")) line.remove_prefix(2);
  const auto plus = line.find('+');
  const std::string_view before = line.substr(0, plus);
  std::string_view after =
      plus == std::string_view::npos ? std::string_view{} : line.substr(plus + 1);

  std::string_view old_text = core::trim(before);
  while (!old_text.empty() && old_text.front() == '-') old_text.remove_prefix(1);
  const std::string_view new_text = core::trim(after.substr(0, after.find("@@")));

  HunkRange hunk;
  std::tie(hunk.o, hunk.c) = parse_hunk_range(old_text);
  std::tie(hunk.n, hunk.s) = parse_hunk_range(new_text);
  return hunk;
}

namespace {

// A header line of a section that gives the submodule's mode: "new file mode 160000",
// "deleted file mode 160000", "index a..b 160000" (a mode is never changed to or from it: git
// shows such a change as a deletion and an addition).
bool names_gitlink_mode(std::string_view line) {
  const bool mode_line = core::starts_with(line, "new file mode ") || core::starts_with(line, "deleted file mode ") ||
                         core::starts_with(line, "index ") || core::starts_with(line, "old mode ") ||
                         core::starts_with(line, "new mode ");
  return mode_line && core::ends_with(line, " 160000");
}

}  // namespace

PairDiff read_pair_diff(std::string_view diff) {
  PairDiff read;
  // The header of a section runs from its "diff --git" line to its first hunk; inside a hunk
  // every line begins with "+", "-", " " or "\\", so no content line passes for a header.
  bool in_header = false;
  bool gitlink = false;
  for (const auto line : split_output_line_views(diff)) {
    if (core::starts_with(line, "diff --git ")) {
      in_header = true;
      gitlink = false;
    } else if (core::starts_with(line, "@@")) {
      in_header = false;
      if (!gitlink) read.hunks.push_back(parse_hunk_header(line));
    } else if (in_header) {
      if (names_gitlink_mode(line)) gitlink = true;
      if (core::starts_with(line, "Binary files ") && !gitlink) read.binary = true;
    }
  }
  return read;
}

void append_hunk_json(std::string& out, const HunkRange& hunk) {
  out += "{\"c\":" + std::to_string(hunk.c) + ",\"n\":" + std::to_string(hunk.n) +
         ",\"o\":" + std::to_string(hunk.o) + ",\"s\":" + std::to_string(hunk.s) + "}";
}

}  // namespace backup
