#pragma once
// The line edits of the agent server's profile patch file "cordis.patch.yml": the speaker's
// turn-end mode and pacing inside its "xiaoai-notify" entries, and the web-search provider.
// Pure: the file's text in, a value or the new text out, line by line (patch_file_check.h
// checks the result with a YAML parser). A byte order mark before the text is passed over and
// written back; a value ends before a trailing comment (a "#" after white space).
//
// An entry is a block list item ("-" then white space or the line's end, whatever blanks
// follow, or a dash alone on its line with the keys below it) that holds an "id" key, in any
// place among its keys. A speaker block runs from the line of an entry whose id is
// "xiaoai-notify" to the first later line that is neither blank nor a comment and is indented
// no deeper than the entry's "-" (the next item of its list, or a line of another section), or
// to the end of the file, and ends at its last line that is neither: the blank and comment lines
// after that belong to what follows, or stand at the end of the file. A speaker entry's
// "config" written on one line ("config: {volume: 40}", "config: {}", "config: ~") is read and
// edited as the block it stands for, its entries one a line (one_line_config_line tells the
// one-line configs that cannot be).
// An entry that the edits add goes after the last item of the speaker's list, at that list's
// indentation; else into an empty top-level "plugins" list ("plugins:", "plugins: []" or
// "plugins: ~"); else after the last item of the list of the first entry line; in a file without
// any, under a "plugins" key added at the end of a file that holds anything (before the
// document's end marker "..." when it has one).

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

/// The id of the speaker's entry in the plugin list.
inline constexpr std::string_view kSpeakerEntryId = "xiaoai-notify";

/// The keys that this program writes into the speaker entry's "config".
inline constexpr std::array<std::string_view, 6> kSpeakerConfigKeys = {
    "turnEndMode", "excerptLimit", "chunkLimit", "msPerChar", "chunkIntervalMs", "chunkPauseCapMs"};

/// The line (counted from 1) of the first speaker entry's "config" that is written on one line
/// and cannot be read as a block: anything after "config:" but nothing, "~", "null", "{}" or a
/// flow mapping alone on that line (so an alias, an anchor, a tag, another scalar, a flow
/// mapping that goes on below its line); none when there is none.
std::optional<std::size_t> one_line_config_line(std::string_view text);

/// True when the line is one of kOwnCommentLines exactly.
bool is_own_comment_line(std::string_view line);

/// True when the key is one of kSpeakerConfigKeys.
bool is_speaker_config_key(std::string_view key);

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

/// The value of the first "turnEndMode:" line inside a speaker block, else of the first one
/// anywhere in the file; "off" when there is none or it is empty.
std::string read_turn_end_mode(std::string_view text);

/// Every "turnEndMode:" line inside a speaker block becomes "turnEndMode: {mode}" at the
/// indentation of the other keys of the entry's "config" (four blanks deeper than the entry's
/// "-" when it has none); when none was, an entry is added (its short form when
/// "xiaoai-notify" appears anywhere).
/// Lines are written back joined by line feeds, each followed by one.
std::string write_turn_end_mode(std::string_view text, std::string_view mode);

/// The four pacing values of the speaker blocks (the last parsable line of each key wins),
/// the defaults for the rest.
XiaoaiPacing read_pacing(std::string_view text);

/// Removes every speaker block, together with the comment lines that this program wrote
/// directly above one, and writes one pacing entry after the last item of the last block's
/// list: it keeps the blocks' turnEndMode and excerptLimit ("off" and 120 when none) and their
/// other keys, of the entry and of its "config" (a later block's key over an earlier one's).
std::string write_pacing(std::string_view text, const XiaoaiPacing& pacing);

/// The trimmed rest of the first "searchProvider:" line; empty when there is none.
std::string read_search_provider(std::string_view text);

/// Every "searchProvider:" line with its indentation kept and the new provider; none when the
/// file has no such line.
std::optional<std::string> write_search_provider(std::string_view text, std::string_view provider);

}  // namespace accounts
