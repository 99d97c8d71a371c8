#include "accounts/patch_file_edits.h"

#include <array>
#include <limits>
#include <vector>

#include "core/text.h"

namespace accounts {
namespace {

using Lines = std::vector<std::string>;

bool is_entry_line(std::string_view line) { return core::starts_with(core::trim(line), "- id:"); }

bool is_speaker_entry_line(std::string_view line) {
  return is_entry_line(line) && line.find("xiaoai-notify") != std::string_view::npos;
}

std::size_t indentation(std::string_view line) { return line.size() - core::trim_start(line).size(); }

bool is_blank_or_comment(std::string_view line) {
  const std::string_view trimmed = core::trim(line);
  return trimmed.empty() || core::starts_with(trimmed, "#");
}

// The lines of one speaker block: its entry line, then those up to `end` (not included).
struct SpeakerBlock {
  std::size_t entry = 0;
  std::size_t end = 0;
  std::size_t ender = 0;         ///< the line that ended it; the line count at the end of the file
  bool ends_at_section = false;  ///< ended by a line of another section, not an entry or the end
};

// Every speaker block in order. A block runs to the next entry line, to the first later line
// that is neither blank nor a comment and is indented no deeper than its entry line (a line of
// another section), or to the end of the file. The blank and comment lines directly before the
// line that ends it head what follows (a "# 7) search" above "search:"), so they are not its.
std::vector<SpeakerBlock> speaker_blocks(const Lines& lines) {
  std::vector<SpeakerBlock> blocks;
  for (std::size_t at = 0; at < lines.size(); ++at) {
    if (!is_speaker_entry_line(lines[at])) continue;
    SpeakerBlock block{at, at + 1, 0, false};
    const std::size_t entry_indent = indentation(lines[at]);
    for (; block.end < lines.size() && !is_entry_line(lines[block.end]); ++block.end) {
      if (!is_blank_or_comment(lines[block.end]) && indentation(lines[block.end]) <= entry_indent) {
        block.ends_at_section = true;
        break;
      }
    }
    block.ender = block.end;
    if (block.ender < lines.size()) {
      while (block.end > at + 1 && is_blank_or_comment(lines[block.end - 1])) --block.end;
    }
    blocks.push_back(block);
    at = block.end - 1;
  }
  return blocks;
}

// For each line, whether it lies inside a speaker block after its entry line.
std::vector<bool> speaker_block_lines(const Lines& lines) {
  std::vector<bool> inside(lines.size(), false);
  for (const auto& block : speaker_blocks(lines)) {
    for (std::size_t at = block.entry + 1; at < block.end; ++at) inside[at] = true;
  }
  return inside;
}

// The rest of the trimmed line after `key`, trimmed; none when the line does not start with it.
std::optional<std::string_view> value_after(std::string_view line, std::string_view key) {
  const std::string_view trimmed = core::trim(line);
  if (!core::starts_with(trimmed, key)) return std::nullopt;
  return core::trim(trimmed.substr(key.size()));
}

std::string join_lines(const Lines& lines) {
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

}  // namespace

bool is_own_comment_line(std::string_view line) {
  for (const auto own : kOwnCommentLines) {
    if (line == own) return true;
  }
  return false;
}

std::optional<std::int64_t> parse_patch_integer(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulated as a negative number, whose range includes the smallest signed value.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  if (value == kMin) return std::nullopt;
  return -value;
}

std::string read_turn_end_mode(std::string_view text) {
  for (const auto& line : core::output_lines(text)) {
    if (auto value = value_after(line, "turnEndMode:")) return value->empty() ? "off" : std::string(*value);
  }
  return "off";
}

std::string write_turn_end_mode(std::string_view text, std::string_view mode) {
  Lines lines = core::output_lines(text);
  const std::vector<bool> in_speaker_block = speaker_block_lines(lines);
  bool replaced = false;
  for (std::size_t at = 0; at < lines.size(); ++at) {
    if (in_speaker_block[at] && value_after(lines[at], "turnEndMode:")) {
      lines[at] = "    turnEndMode: " + std::string(mode);
      replaced = true;
    }
  }
  std::string result = join_lines(lines);
  if (replaced) return result;
  const std::string mode_text(mode);
  if (text.find("xiaoai-notify") != std::string_view::npos) {
    result += "\n# 补充：回合结束行为（由随口说/账号窗口写入）\n"
              "- id: xiaoai-notify\n"
              "  config:\n"
              "    turnEndMode: " + mode_text + "\n"
              "    excerptLimit: 120\n";
  } else {
    result += "\n# 6) 小爱播报（xiaoai-notify）回合结束行为：\n"
              "#    off=不处理 / notice=完成通知 / excerpt=摘要 / full=全文；改后重启应用生效\n"
              "- id: xiaoai-notify\n"
              "  config:\n"
              "    turnEndMode: " + mode_text + "\n"
              "    excerptLimit: 120\n";
  }
  return result;
}

XiaoaiPacing read_pacing(std::string_view text) {
  XiaoaiPacing pacing;
  const std::pair<std::string_view, std::int64_t XiaoaiPacing::*> keys[] = {
      {"chunkLimit", &XiaoaiPacing::chunk_limit},
      {"msPerChar", &XiaoaiPacing::ms_per_char},
      {"chunkIntervalMs", &XiaoaiPacing::chunk_interval_ms},
      {"chunkPauseCapMs", &XiaoaiPacing::chunk_pause_cap_ms},
  };
  const Lines lines = core::output_lines(text);
  const std::vector<bool> in_speaker_block = speaker_block_lines(lines);
  for (std::size_t at = 0; at < lines.size(); ++at) {
    if (!in_speaker_block[at]) continue;
    const std::string_view trimmed = core::trim(lines[at]);
    for (const auto& [key, member] : keys) {
      if (!core::starts_with(trimmed, key)) continue;
      const std::string_view rest = core::trim_start(trimmed.substr(key.size()));
      if (!core::starts_with(rest, ":")) continue;
      if (auto value = parse_patch_integer(core::trim(rest.substr(1)))) pacing.*member = *value;
    }
  }
  return pacing;
}

std::string write_pacing(std::string_view text, const XiaoaiPacing& pacing) {
  const Lines lines = core::output_lines(text);
  std::string mode = "off";
  std::int64_t excerpt_limit = 120;
  std::vector<bool> removed(lines.size(), false);
  // Where the new block goes, counted in kept lines: in place of the last speaker block when a
  // top-level section follows it (an entry appended at the end would then land inside that
  // section). The new entry starts at the line start, so a section line indented deeper than
  // that would fall inside the new block when the file is read again: then it goes at the end.
  std::optional<std::size_t> insert_at;
  std::size_t kept_before = 0, scanned = 0;
  for (const auto& block : speaker_blocks(lines)) {
    for (std::size_t at = block.entry + 1; at < block.end; ++at) {
      if (auto value = value_after(lines[at], "turnEndMode:"); value && !value->empty()) mode = *value;
      if (auto value = value_after(lines[at], "excerptLimit:")) {
        if (auto number = parse_patch_integer(*value)) excerpt_limit = *number;
      }
    }
    // The comment lines that this program wrote above the entry go with it, or every save
    // would leave another copy of them behind.
    std::size_t start = block.entry;
    while (start > scanned && is_own_comment_line(lines[start - 1])) --start;
    kept_before += start - scanned;
    for (std::size_t at = start; at < block.end; ++at) removed[at] = true;
    scanned = block.end;
    const bool top_level_follows = block.ends_at_section && indentation(lines[block.ender]) == 0;
    insert_at = top_level_follows ? std::optional<std::size_t>(kept_before) : std::nullopt;
  }
  Lines kept;
  for (std::size_t at = 0; at < lines.size(); ++at) {
    if (!removed[at]) kept.push_back(lines[at]);
  }
  const std::size_t split = insert_at.value_or(kept.size());
  std::string result;
  for (std::size_t i = 0; i < split; ++i) {
    if (i > 0) result += '\n';
    result += kept[i];
  }
  if (!result.empty() && result.back() != '\n') result += '\n';
  result += "\n# 6) 小爱播报（xiaoai-notify）运行参数：\n"
            "#    turnEndMode: off/notice/excerpt/full；chunkLimit=分段字数；\n"
            "#    msPerChar=单字毫秒；chunkIntervalMs=段间固定毫秒；chunkPauseCapMs=单段等待上限\n"
            "- id: xiaoai-notify\n"
            "  config:\n"
            "    turnEndMode: " + mode + "\n"
            "    excerptLimit: " + std::to_string(excerpt_limit) + "\n"
            "    chunkLimit: " + std::to_string(pacing.chunk_limit) + "\n"
            "    msPerChar: " + std::to_string(pacing.ms_per_char) + "\n"
            "    chunkIntervalMs: " + std::to_string(pacing.chunk_interval_ms) + "\n"
            "    chunkPauseCapMs: " + std::to_string(pacing.chunk_pause_cap_ms) + "\n";
  for (std::size_t i = split; i < kept.size(); ++i) {
    result += kept[i];
    result += '\n';
  }
  return result;
}

std::string read_search_provider(std::string_view text) {
  for (const auto& line : core::output_lines(text)) {
    if (auto value = value_after(line, "searchProvider:")) return std::string(*value);
  }
  return std::string();
}

std::optional<std::string> write_search_provider(std::string_view text, std::string_view provider) {
  Lines lines = core::output_lines(text);
  bool replaced = false;
  for (auto& line : lines) {
    if (!value_after(line, "searchProvider:")) continue;
    const std::string_view indent = std::string_view(line).substr(0, line.size() - core::trim_start(line).size());
    line = std::string(indent) + "searchProvider: " + std::string(provider);
    replaced = true;
  }
  if (!replaced) return std::nullopt;
  return join_lines(lines);
}

}  // namespace accounts
