#pragma once
// The edits of the agent server's profile patch file "cordis.patch.yml": the speaker's
// turn-end mode and pacing in its "xiaoai-notify" entry of the plugin list, and the web-search
// provider. Pure: the file's text in, a value or the new text out. Every place is found by
// reading the text as YAML (the reference parser's marks give where each key and value
// stands): an edit replaces the values it owns where they stand and adds the keys it lacks,
// and writes every other byte back (the lines then joined by line feeds); patch_file_check.h
// checks the result. The readers answer the values as YAML reads them (yaml_scalar.h: quotes
// removed, tags and numbers in every notation typed, aliases and merge keys followed).
//
// The plugin list is the document itself when it is a list, else its top-level "plugins" key; a
// speaker entry is an item of it whose "id" is "xiaoai-notify". An entry that the edits add goes
// after the list's last item at its items' column, or below an empty "plugins:" key, or under a
// "plugins" key added at the end of the document (before its end marker "..." when it has one);
// a text of comments alone becomes the list itself.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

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

/// The config's turnEndMode of the first speaker entry that holds one that counts as set (not
/// a null, not an empty text); "off" when none does. Fails with "文件超过 1 MiB",
/// "内容不是有效的 YAML（{problem}）" or, for merge keys it cannot follow to their end,
/// "合并键（<<）套用超过 256 层" or "合并键（<<）套用了所在的映射本身".
core::Result<std::string> read_turn_end_mode(std::string_view text);

/// Sets turnEndMode in the config of the first speaker entry, which takes the program's other
/// keys that later speaker entries hold (a later entry's over an earlier one's) while those
/// entries go, their comments kept (the program's own comment lines above one go with it); or
/// adds an entry (its short form when "xiaoai-notify" appears anywhere). A value is replaced
/// where it stands, its tag kept only when the new value fits it. Fails with the cause, in
/// words for the user, when the text is no YAML or the place cannot take the value, also when
/// another speaker entry holds a key that the first lacks.
core::Result<std::string> write_turn_end_mode(std::string_view text, std::string_view mode);

/// The four pacing values of the speaker entries as YAML reads them ("0x1F4", "30000.0"; a
/// later entry's over an earlier one's), the defaults for the rest and for a text that is no
/// YAML. Fails as read_turn_end_mode where a bound stopped the reading (the size, the nesting,
/// the merge keys): the text was not read whole.
core::Result<XiaoaiPacing> read_pacing(std::string_view text);

/// Writes the four values into the first speaker entry as write_turn_end_mode writes the mode,
/// with a turnEndMode "off" and an excerptLimit 120 where no entry holds one; or adds a pacing
/// entry.
core::Result<std::string> write_pacing(std::string_view text, const XiaoaiPacing& pacing);

/// The value of the first "searchProvider" key in the text's order; empty when there is none
/// or the text is no YAML. Fails as read_pacing where a bound stopped the reading.
core::Result<std::string> read_search_provider(std::string_view text);

/// Every "searchProvider" key's value replaced where it stands (a tag kept only when the new
/// value fits it); none when the text is no YAML or holds no such key.
std::optional<std::string> write_search_provider(std::string_view text, std::string_view provider);

}  // namespace accounts
