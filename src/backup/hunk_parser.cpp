#include "backup/hunk_parser.h"

#include <optional>
#include <string>
#include <tuple>
#include <utility>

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
  PairDiffReader reader;
  reader.feed(diff);
  return reader.finish();
}

namespace {

// True while the start of a line may still turn out to be a section's or a hunk's header.
bool may_open_header(std::string_view start) {
  constexpr std::string_view kSection = "diff --git ";
  constexpr std::string_view kHunk = "@@";
  const auto opens = [start](std::string_view header) {
    return core::starts_with(start, header) || core::starts_with(header, start);
  };
  return opens(kSection) || opens(kHunk);
}

}  // namespace

void PairDiffReader::feed(std::string_view piece) {
  while (!piece.empty()) {
    const std::size_t nl = piece.find('\n');
    const std::string_view part = piece.substr(0, nl);
    if (!skipping_) {
      // A content line is known by its first bytes and never held.
      const std::string_view start = part.substr(0, 16);
      if (!in_header_ && !may_open_header(line_ + std::string(start))) {
        skipping_ = true;
        line_.clear();
      } else {
        line_ += part;
      }
    }
    if (nl == std::string_view::npos) return;
    if (!skipping_) take_line(line_);
    line_.clear();
    skipping_ = false;
    piece.remove_prefix(nl + 1);
  }
}

PairDiff PairDiffReader::finish() {
  if (!skipping_ && !line_.empty()) take_line(line_);
  line_.clear();
  skipping_ = false;
  return std::exchange(read_, PairDiff());
}

void PairDiffReader::take_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (core::starts_with(line, "diff --git ")) {
    in_header_ = true;
    gitlink_ = false;
  } else if (core::starts_with(line, "@@")) {
    in_header_ = false;
    if (gitlink_) return;
    if (read_.hunks.size() < kMaxPairHunks) {
      read_.hunks.push_back(parse_hunk_header(line));
    } else {
      ++read_.more_hunks;
    }
  } else if (in_header_) {
    if (names_gitlink_mode(line)) gitlink_ = true;
    if (core::starts_with(line, "Binary files ") && !gitlink_) read_.binary = true;
  }
}

void append_hunk_json(std::string& out, const HunkRange& hunk) {
  out += "{\"c\":" + std::to_string(hunk.c) + ",\"n\":" + std::to_string(hunk.n) +
         ",\"o\":" + std::to_string(hunk.o) + ",\"s\":" + std::to_string(hunk.s) + "}";
}

}  // namespace backup
