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
  bool in_speaker_block = false;
  bool replaced = false;
  for (auto& line : lines) {
    if (is_entry_line(line)) {
      in_speaker_block = is_speaker_entry_line(line);
    } else if (in_speaker_block && value_after(line, "turnEndMode:")) {
      line = "    turnEndMode: " + std::string(mode);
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
  bool in_speaker_block = false;
  for (const auto& line : core::output_lines(text)) {
    if (is_entry_line(line)) {
      in_speaker_block = is_speaker_entry_line(line);
      continue;
    }
    if (!in_speaker_block) continue;
    const std::string_view trimmed = core::trim(line);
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
  Lines lines = core::output_lines(text);
  std::string mode = "off";
  std::int64_t excerpt_limit = 120;
  std::size_t at = 0;
  while (at < lines.size()) {
    if (!is_speaker_entry_line(lines[at])) {
      ++at;
      continue;
    }
    std::size_t end = at + 1;
    for (; end < lines.size() && !is_entry_line(lines[end]); ++end) {
      if (auto value = value_after(lines[end], "turnEndMode:"); value && !value->empty()) mode = *value;
      if (auto value = value_after(lines[end], "excerptLimit:")) {
        if (auto number = parse_patch_integer(*value)) excerpt_limit = *number;
      }
    }
    // The comment lines that this program wrote above the entry go with it, or every save
    // would leave another copy of them behind.
    std::size_t start = at;
    while (start > 0 && is_own_comment_line(lines[start - 1])) --start;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(start), lines.begin() + static_cast<std::ptrdiff_t>(end));
    at = start;
  }
  std::string result;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) result += '\n';
    result += lines[i];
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
