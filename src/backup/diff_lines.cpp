#include "backup/diff_lines.h"

#include <algorithm>

#include "core/text.h"

namespace backup {
namespace {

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
    if (out.size() == kMaxDiffLines) {
      out.push_back({"meta", "… 差异过大已截断（仅显示前 3000 行）"});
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
  const std::size_t room = kMaxDiffBytes - text_.size();
  const std::string_view kept = piece.substr(0, room);
  text_ += kept;
  line_feeds_ += static_cast<std::size_t>(std::count(kept.begin(), kept.end(), '\n'));
  cut_ = piece.size() > room;
  return !cut_ && line_feeds_ <= kMaxDiffLines;
}

std::vector<DiffLine> DiffTextStart::lines() const {
  std::string_view kept = text_;
  if (cut_) kept = kept.substr(0, core::complete_utf8_length(kept));
  std::vector<DiffLine> out = diff_to_lines(core::lossy_utf8(kept));
  if (cut_ && out.size() <= kMaxDiffLines) out.push_back({"meta", "… 差异过大已截断（仅显示前 1 MiB）"});
  return out;
}

core::Json diff_lines_to_json(const std::vector<DiffLine>& lines) {
  core::Json list = core::Json::array();
  for (const auto& line : lines) list.push_back(core::Json{{"s", line.s}, {"t", line.t}});
  return list;
}

}  // namespace backup
