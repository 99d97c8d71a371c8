#pragma once
// The line edits of the agent server's profile patch file "cordis.patch.yml": the speaker's
// turn-end mode and pacing inside its "xiaoai-notify" entries, and the web-search provider.
// Pure: the file's text in, a value or the new text out, without a YAML parser.
//
// A speaker block runs from an entry line ("- id:") that names "xiaoai-notify" to the next
// entry line, to the first later line that is neither blank nor a comment and is indented no
// deeper than the entry line (a line of another section), or to the end of the file; the blank
// and comment lines directly before the line that ends it belong to what follows.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace accounts {

/// The comment lines that this program writes above a speaker entry it appends (the first three
/// with a pacing entry); a removed speaker block takes those directly above it along.
inline constexpr std::array<std::string_view, 6> kOwnCommentLines = {
    "# 6) 小爱播报（xiaoai-notify）运行参数：",
    "#    turnEndMode: off/notice/excerpt/full；chunkLimit=分段字数；",
    "#    msPerChar=单字毫秒；chunkIntervalMs=段间固定毫秒；chunkPauseCapMs=单段等待上限",
    "# 6) 小爱播报（xiaoai-notify）回合结束行为：",
    "#    off=不处理 / notice=完成通知 / excerpt=摘要 / full=全文；改后重启应用生效",
    "# 补充：回合结束行为（由随口说/账号窗口写入）",
};

/// True when the line is one of kOwnCommentLines exactly.
bool is_own_comment_line(std::string_view line);

/// The speaker's pacing of long texts.
struct XiaoaiPacing {
  std::int64_t chunk_interval_ms = 1200;
  std::int64_t chunk_limit = 180;
  std::int64_t chunk_pause_cap_ms = 28000;
  std::int64_t ms_per_char = 240;
  bool operator==(const XiaoaiPacing&) const = default;
};

/// A signed 64-bit decimal as the file writes it: an optional "+" or "-", then digits only.
std::optional<std::int64_t> parse_patch_integer(std::string_view text);

/// The trimmed value of the first "turnEndMode:" line anywhere in the file; "off" when there is
/// none or it is empty.
std::string read_turn_end_mode(std::string_view text);

/// Every "turnEndMode:" line inside a speaker block becomes "    turnEndMode: {mode}"; when
/// none was, an entry is appended (its short form when "xiaoai-notify" appears anywhere).
/// Lines are written back joined by line feeds, each followed by one.
std::string write_turn_end_mode(std::string_view text, std::string_view mode);

/// The four pacing values of the speaker blocks (the last parsable line of each key wins),
/// the defaults for the rest.
XiaoaiPacing read_pacing(std::string_view text);

/// Removes every speaker block, together with the comment lines that this program wrote
/// directly above one, and writes one pacing entry that keeps the blocks' turnEndMode and
/// excerptLimit ("off" and 120 when none): where the last block stood when a top-level line
/// (one at the line start) of another section followed it, else at the end.
std::string write_pacing(std::string_view text, const XiaoaiPacing& pacing);

/// The trimmed rest of the first "searchProvider:" line; empty when there is none.
std::string read_search_provider(std::string_view text);

/// Every "searchProvider:" line with its indentation kept and the new provider; none when the
/// file has no such line.
std::optional<std::string> write_search_provider(std::string_view text, std::string_view provider);

}  // namespace accounts
