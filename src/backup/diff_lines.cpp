/*
 * Turns git's diff text into typed lines, bounded in lines and bytes, and notes the hunks that
 * change line ends alone. DiffTextStart gathers the output piece by piece; its lines() then runs
 * the kept bytes through diff_to_lines and with_line_end_notes. That second pass walks entries and
 * raw text in step, one raw line per entry, so both must stem from the same bytes.
 */
#include "backup/diff_lines.h"

#include <algorithm>

#include "backup/hunk_parser.h"
#include "backup/line_ends.h"
#include "core/text.h"

namespace backup {
namespace {

constexpr std::string_view kLinesCutNotice = "… 差异过大已截断（仅显示前 3000 行）";

// The file headers "+++" and "---" are tried before the single signs they also begin with. "+int
// x;" gives {"add", "int x;"}, while a context line keeps its leading space.
DiffLine classify(std::string line) {
  using core::starts_with;
  if (starts_with(line, "@@")) return {"hunk", std::move(line)};
  if (starts_with(line, "+++") || starts_with(line, "---") || starts_with(line, "diff ") ||
      starts_with(line, "index ") || starts_with(line, "new file") ||
      starts_with(line, "deleted file")) {
    return {"meta", std::move(line)};
  }
  if (starts_with(line, "+")) return {"add", line.substr(1)};
  if (starts_with(line, "-")) return {"del", line.substr(1)};
  return {"ctx", std::move(line)};
}

}  // namespace

std::vector<DiffLine> diff_to_lines(std::string_view diff_text) {
  std::vector<DiffLine> out;
  for (auto& line : core::output_lines(diff_text)) {
    // Tested before the append: exactly 3000 lines pass without a notice, and a 3001st line is
    // replaced by it.
    if (out.size() == kMaxDiffLines) {
      out.push_back({"meta", std::string(kLinesCutNotice)});
      break;
    }
    out.push_back(classify(std::move(line)));
  }
  return out;
}

std::string untracked_diff_text(std::string_view content, bool cut) {
  constexpr std::string_view kCutNotice = "@@ … 内容过长已截断 @@\n";
  std::string text = "@@ 新文件（未跟踪） @@\n";
  std::size_t shown = 0;
  for (const auto& line : core::output_lines(content)) {
    // The 2001st line ends the text here, so the notice for `cut` below cannot follow a first one.
    if (shown == kMaxUntrackedLines) {
      text += kCutNotice;
      return text;
    }
    text += '+';
    text += line;
    text += '\n';
    ++shown;
  }
  if (cut) text += kCutNotice;
  return text;
}

bool DiffTextStart::take(std::string_view piece) {
  // text_ never grows past kMaxDiffBytes, so this cannot wrap; at room 0 the next non-empty piece
  // sets cut_.
  const std::size_t room = kMaxDiffBytes - text_.size();
  const std::string_view kept = piece.substr(0, room);
  text_ += kept;
  line_feeds_ += static_cast<std::size_t>(std::count(kept.begin(), kept.end(), '\n'));
  cut_ = piece.size() > room;
  // At 3000 line feeds more is still wanted, as only a further line tells diff_to_lines to add its
  // notice.
  return !cut_ && line_feeds_ <= kMaxDiffLines;
}

namespace {

// The user's names of a set of line ends.
std::string line_end_text(std::uint8_t ends) {
  std::string text = line_end_names(ends);
  // The replacement holds no "none", so the search comes to an end.
  for (std::size_t at = text.find("none"); at != std::string::npos; at = text.find("none")) {
    text.replace(at, 4, "无换行符");
  }
  return text;
}

}  // namespace

std::vector<DiffLine> with_line_end_notes(std::vector<DiffLine> lines, std::string_view raw, bool cut) {
  std::vector<DiffLine> out;
  out.reserve(lines.size());
  std::size_t at = 0;  // where the next raw line begins
  std::uint32_t old_left = 0, new_left = 0;
  bool in_hunk = false;
  HunkLineEnds ends;
  const auto close_hunk = [&] {
    // A count still above 0 means the hunk's lines did not all come, so nothing is said about it.
    if (in_hunk && old_left == 0 && new_left == 0) {
      if (const auto change = ends.result()) {
        out.push_back({"meta", "… 以上改动只是换行符不同（" + line_end_text(change->old_ends) + " → " +
                                   line_end_text(change->new_ends) + "）"});
      }
    }
    in_hunk = false;
  };
  // The entries of raw lines come first, at most 3000; a cut notice after them stands for none.
  const std::size_t of_raw = std::min(lines.size(), kMaxDiffLines);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    DiffLine& line = lines[i];
    if (i >= of_raw) {
      out.push_back(std::move(line));
      continue;
    }
    const std::size_t nl = raw.find('\n', at);
    const std::string_view text = raw.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    at = nl == std::string_view::npos ? raw.size() + 1 : nl + 1;
    const char sign = text.empty() ? '\0' : text.front();
    const bool due = in_hunk && (old_left > 0 || new_left > 0);
    // While lines are due the raw sign decides, not the entry's type: removing "-- x" gives "---
    // x", a "meta" entry that still counts as an old line.
    if (due && (sign == '-' || sign == '+' || sign == ' ')) {
      if (sign != '+' && old_left > 0) --old_left;
      if (sign != '-' && new_left > 0) --new_left;
      if (sign != ' ') {
        ends.piece(sign, text.substr(1));
        ends.end_line(sign);
      }
    } else if (in_hunk && sign == '\\') {
      ends.no_newline();
    } else {
      close_hunk();
      if (line.t == "hunk" && core::starts_with(text, "@@")) {
        const HunkRange range = parse_hunk_header(text);
        in_hunk = true;
        old_left = range.c;
        new_left = range.s;
        ends = HunkLineEnds();
      }
    }
    out.push_back(std::move(line));
  }
  // The last hunk ends with the text, when the entries hold all of it and the text is whole (a cut
  // may fall inside its last line, or before the line that says it has no line end).
  if (!cut && of_raw == lines.size() && at >= raw.size()) close_hunk();

  // The notes count among the entries that the cut keeps.
  std::size_t shown = out.size();
  // With 3000 entries, the notice and one note, out holds 3002; less the notice that is 3001, so
  // it is cut to 3000 and the notice put back last.
  const bool noticed = shown > 0 && out.back().t == "meta" && out.back().s == kLinesCutNotice;
  if (noticed) --shown;
  if (shown > kMaxDiffLines) {
    out.resize(kMaxDiffLines);
    out.push_back({"meta", std::string(kLinesCutNotice)});
  }
  return out;
}

std::vector<DiffLine> DiffTextStart::lines() const {
  std::string_view kept = text_;
  if (cut_) kept = kept.substr(0, core::complete_utf8_length(kept));
  std::vector<DiffLine> out = with_line_end_notes(diff_to_lines(core::lossy_utf8(kept)), kept, cut_);
  if (cut_ && out.size() <= kMaxDiffLines) out.push_back({"meta", "… 差异过大已截断（仅显示前 1 MiB）"});
  return out;
}

core::Json diff_lines_to_json(const std::vector<DiffLine>& lines) {
  core::Json list = core::Json::array();
  for (const auto& line : lines) list.push_back(core::Json{{"s", line.s}, {"t", line.t}});
  return list;
}

}  // namespace backup
