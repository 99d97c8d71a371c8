/*
 * Answers page commands that read and change three settings kept in a YAML patch file: speaker
 * turn-end mode, speaker pacing and web-search provider. A getter reads the file's text and lets
 * the edit module find the value. A setter first validates its arguments, then takes the process
 * lock and, holding it, reads the text, builds the new one, has the change checked against the old
 * text, writes it and logs it. A check that fails ends the command before the disk is touched.
 * Speaker and search commands resolve the path differently, so they may work on different files.
 */
#include "accounts/profile_settings.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#include "accounts/patch_file_check.h"
#include "accounts/patch_file_edits.h"
#include "accounts/paths.h"
#include "core/home_dir.h"
#include "core/paths.h"
#include "core/json.h"
#include "core/shell_log.h"
#include "core/text.h"
#include "platform/file_read.h"
#include "platform/file_write.h"

namespace accounts {
namespace {

using shell::CommandReply;

// Eight bytes hold the longest mode, the seven letters of "excerpt" and its closing null; a longer
// mode needs a wider row.
constexpr char kTurnEndModes[][8] = {"off", "notice", "excerpt", "full"};

// The id is what the setter compares and writes into the file; the label goes only into the state
// text.
struct SearchProvider {
  const char* id;
  const char* label;
};
constexpr SearchProvider kSearchProviders[] = {
    {"deepseek-official", "DeepSeek 原生搜索（按次计费）"},
    {"zhipu-official", "智谱搜索（按次计费，不占 Coding Plan）"},
    {"zhipu-coding-official", "智谱搜索·Coding Plan key（按账户余额计费，套餐不含搜索）"},
};

// Every setter reads the whole file and writes it back whole; one lock for the process keeps
// two of them from losing each other's change.
std::mutex& setter_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::string patch_file_under(const std::filesystem::path& home) {
  return core::path_text(home / "profiles" / "web" / "cordis.patch.yml");
}

// The file's text, or the reading failure "读取 cordis.patch.yml 失败：{error}".
core::Result<std::string> read_patch_file(const std::string& path) {
  auto bytes = platform::read_whole_file(core::utf8_path(path));
  if (!bytes.ok()) return core::fail("读取 cordis.patch.yml 失败：" + bytes.error());
  if (!core::is_valid_utf8(*bytes)) return core::fail("读取 cordis.patch.yml 失败：stream did not contain valid UTF-8");
  return bytes;
}

// A refused edit names the file, which is left as it was.
core::Failure refused_edit(const std::string& path, const std::string& reason) {
  return core::fail("无法修改 " + path + "：" + reason + "，文件未改动");
}
core::Failure refused_edit(const std::string& path, const core::Status& reason) { return refused_edit(path, reason.error()); }

// The text read for an edit, or the reading's failure; a file too large for the check is
// refused before it is edited.
core::Result<std::string> text_for_edit(const std::string& path, core::Result<std::string> text) {
  if (!text.ok()) return text;
  if (auto size = check_patch_file_size(*text); !size.ok()) return refused_edit(path, size);
  return text;
}

// The text a speaker setter edits: empty for a missing file.
core::Result<std::string> read_for_edit(const std::string& path) {
  // A file that is absent is edited as an empty text, to which the edit adds its entry; the file
  // then comes into being at the write.
  return text_for_edit(path, entry_exists(path) ? read_patch_file(path) : core::Result<std::string>(std::string()));
}

// Writes the edited text only when the check of the edit passed.
core::Status write_patch_file(const std::string& path, const std::string& text, const core::Status& check,
                              bool create_folders) {
  // Tested before the folders are made, so a refused edit leaves neither a changed file nor new
  // empty folders.
  if (!check.ok()) return refused_edit(path, check);
  if (create_folders) {
    std::error_code error;
    std::filesystem::create_directories(core::utf8_path(path).parent_path(), error);
    // create_directories also returns false for folders that already stand, so the error code and
    // not the result tells a failure.
    if (error) return core::fail("创建目录失败：" + error.message());
  }
  if (auto written = platform::replace_settings_file(core::utf8_path(path), text); !written.ok()) {
    return core::fail("写回 cordis.patch.yml 失败：" + written.error());
  }
  return core::ok_status();
}

CommandReply turnend_get_command(const shell::CommandArgs&, const shell::CommandContext&) {
  const std::string path = cordis_patch_path_in_profile();
  // Without a file the answer is the same "off" that the reading gives when no entry sets a mode;
  // an existing file that cannot be read is an error here, unlike in pacing_get_command.
  if (!entry_exists(path)) return CommandReply::make_text("off");
  auto text = read_patch_file(path);
  if (!text.ok()) return CommandReply::error(text.error());
  auto mode = read_turn_end_mode(*text);
  if (!mode.ok()) return CommandReply::error("读取 cordis.patch.yml 失败：" + mode.error());
  return CommandReply::make_text(*mode);
}

CommandReply turnend_set_command(const shell::CommandArgs& args, const shell::CommandContext&) {
  auto mode = args.text("mode");
  if (!mode.ok()) return CommandReply::error(mode.error());
  bool known = false;
  for (const auto* candidate : kTurnEndModes) known = known || *mode == candidate;
  if (!known) return CommandReply::error("未知模式：" + *mode + "（可选 off/notice/excerpt/full）");

  // Held until the return, so that no other setter can write between this read and the
  // replacement; a lock around the write alone would let a change made in between be overwritten.
  std::lock_guard lock(setter_mutex());
  const std::string path = cordis_patch_path_in_profile();
  auto text = read_for_edit(path);
  if (!text.ok()) return CommandReply::error(text.error());
  const auto edited = write_turn_end_mode(*text, *mode);
  if (!edited.ok()) return CommandReply::error(refused_edit(path, edited.error()).message);
  const auto check = check_speaker_edit(*text, *edited, {{"turnEndMode", *mode}});
  if (auto written = write_patch_file(path, *edited, check, true); !written.ok()) {
    return CommandReply::error(written.error());
  }
  core::append_log_line("xiaoai_turnend_set: turnEndMode=" + *mode);
  return CommandReply::make_text("回合结束行为已设为 " + *mode + "，重启应用后生效");
}

std::string pacing_text(const XiaoaiPacing& pacing) {
  return core::to_json_text(core::Json{{"chunkIntervalMs", pacing.chunk_interval_ms},
                                       {"chunkLimit", pacing.chunk_limit},
                                       {"chunkPauseCapMs", pacing.chunk_pause_cap_ms},
                                       {"msPerChar", pacing.ms_per_char}});
}

// A file that cannot be read as text gives the defaults; one that the reading could not take
// whole (a bound ran out) is an error that says why, never the defaults.
CommandReply pacing_get_command(const shell::CommandArgs&, const shell::CommandContext&) {
  const std::string path = cordis_patch_path_in_profile();
  // A missing file becomes an empty text, which read_pacing answers with the defaults of
  // XiaoaiPacing.
  auto text = entry_exists(path) ? read_patch_file(path) : core::Result<std::string>(std::string());
  if (!text.ok()) return CommandReply::make_text(pacing_text(XiaoaiPacing{}));
  const auto pacing = read_pacing(*text);
  if (!pacing.ok()) return CommandReply::error("读取 cordis.patch.yml 失败：" + pacing.error());
  return CommandReply::make_text(pacing_text(*pacing));
}

CommandReply pacing_set_command(const shell::CommandArgs& args, const shell::CommandContext&) {
  XiaoaiPacing pacing;
  // One row ties an argument's name to the member it fills, its inclusive range and the refusal
  // text, so both loops below stay free of per-field code.
  struct Field {
    const char* key;
    std::int64_t XiaoaiPacing::*member;
    std::int64_t low, high;
    const char* range_text;
  };
  static constexpr Field kFields[] = {
      {"chunkLimit", &XiaoaiPacing::chunk_limit, 40, 2000, "分段字数需在 40~2000 之间"},
      {"msPerChar", &XiaoaiPacing::ms_per_char, 60, 2000, "单字毫秒需在 60~2000 之间"},
      {"chunkIntervalMs", &XiaoaiPacing::chunk_interval_ms, 0, 60000, "分段间隔需在 0~60000 之间"},
      {"chunkPauseCapMs", &XiaoaiPacing::chunk_pause_cap_ms, 4000, 300000, "等待上限需在 4000~300000 之间"},
  };
  // Takes all four arguments before judging ranges: with chunkLimit 39 and an msPerChar that
  // args.int64 refuses, the reply is about msPerChar, not about the limit.
  for (const auto& field : kFields) {
    auto value = args.int64(field.key);
    if (!value.ok()) return CommandReply::error(value.error());
    pacing.*field.member = *value;
  }
  for (const auto& field : kFields) {
    const std::int64_t value = pacing.*field.member;
    // Both ends are allowed: a chunkLimit of 40 or 2000 passes, 39 or 2001 is refused. With
    // several values out of range, the first in table order gives the reply.
    if (value < field.low || value > field.high) return CommandReply::error(field.range_text);
  }

  std::lock_guard lock(setter_mutex());
  const std::string path = cordis_patch_path_in_profile();
  auto text = read_for_edit(path);
  if (!text.ok()) return CommandReply::error(text.error());
  const auto edited = write_pacing(*text, pacing);
  if (!edited.ok()) return CommandReply::error(refused_edit(path, edited.error()).message);
  const auto check = check_speaker_edit(*text, *edited,
                                        {{"chunkLimit", std::to_string(pacing.chunk_limit)},
                                         {"msPerChar", std::to_string(pacing.ms_per_char)},
                                         {"chunkIntervalMs", std::to_string(pacing.chunk_interval_ms)},
                                         {"chunkPauseCapMs", std::to_string(pacing.chunk_pause_cap_ms)}});
  if (auto written = write_patch_file(path, *edited, check, true); !written.ok()) {
    return CommandReply::error(written.error());
  }
  core::append_log_line("xiaoai_pacing_set: limit=" + std::to_string(pacing.chunk_limit) +
                        " ms/char=" + std::to_string(pacing.ms_per_char) +
                        " interval=" + std::to_string(pacing.chunk_interval_ms) +
                        " cap=" + std::to_string(pacing.chunk_pause_cap_ms));
  return CommandReply::make_text("节奏参数已写入，重启应用后生效");
}

CommandReply search_get_command(const shell::CommandArgs&, const shell::CommandContext&) {
  const std::string path = cordis_patch_path();
  auto text = entry_exists(path) ? read_patch_file(path) : core::Result<std::string>(std::string());
  // A file that cannot be read still yields the provider list, with an empty "current"; a reading
  // stopped by a bound is an error instead.
  if (!text.ok()) return CommandReply::make_text(search_provider_state_text(""));
  const auto current = read_search_provider(*text);
  if (!current.ok()) return CommandReply::error("读取 cordis.patch.yml 失败：" + current.error());
  return CommandReply::make_text(search_provider_state_text(*current));
}

CommandReply search_set_command(const shell::CommandArgs& args, const shell::CommandContext&) {
  auto provider = args.text("provider");
  if (!provider.ok()) return CommandReply::error(provider.error());
  bool known = false;
  for (const auto& candidate : kSearchProviders) known = known || *provider == candidate.id;
  if (!known) return CommandReply::error("未知搜索后端：" + *provider);

  std::lock_guard lock(setter_mutex());
  const std::string path = cordis_patch_path();
  // Reads without asking entry_exists first, because this setter only replaces values that already
  // stand in the file; a missing file is a reading failure here and not an empty text.
  auto text = text_for_edit(path, read_patch_file(path));
  if (!text.ok()) return CommandReply::error(text.error());
  // write_search_provider answers none both for a text that is no YAML and for one without the
  // key, so a text refused here is reported with its own reason and not as a missing key.
  if (auto readable = check_patch_file_text(*text); !readable.ok()) return CommandReply::error(refused_edit(path, readable).message);
  auto edited = write_search_provider(*text, *provider);
  if (!edited) return CommandReply::error("cordis.patch.yml 中未找到 searchProvider 配置行");
  const auto check = check_search_provider_edit(*text, *edited, *provider);
  // No folders are created, since the file was read from its folder a moment ago.
  if (auto written = write_patch_file(path, *edited, check, false); !written.ok()) return CommandReply::error(written.error());
  core::append_log_line("搜索后端已切换为 " + *provider + "（重启 kel 生效）");
  return CommandReply::make_text("已切换为 " + *provider + "，重启应用后生效");
}

}  // namespace

std::string cordis_patch_path() {
  // A set KEL_HOME takes the place of the whole ".kel" folder: "/srv/kel" gives
  // "/srv/kel/profiles/web/cordis.patch.yml".
  if (auto home = core::environment_text("KEL_HOME")) return patch_file_under(core::utf8_path(*home));
  const std::string profile = core::environment_text(core::user_profile_variable()).value_or("");
  // The profile text and ".kel" are joined as text with the separator, even for an empty profile.
  const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
  // Plain joining keeps the separator: with "/" an empty profile gives
  // "/.kel/profiles/web/cordis.patch.yml", a path from the root.
  return patch_file_under(core::utf8_path(profile + separator + ".kel"));
}

std::string cordis_patch_path_in_profile() {
  const std::string profile = core::environment_text(core::user_profile_variable()).value_or("");
  // The path operator adds no separator after an empty path, so an empty profile gives the
  // relative ".kel/profiles/web/cordis.patch.yml" here.
  return patch_file_under(core::utf8_path(profile) / ".kel");
}

std::string search_provider_state_text(const std::string& current) {
  core::Json providers = core::Json::array();
  for (const auto& provider : kSearchProviders) {
    providers.push_back({{"id", provider.id}, {"label", provider.label}});
  }
  return core::to_json_text(core::Json{{"current", current}, {"providers", providers}});
}

shell::CommandTable profile_setting_rows() {
  return {
      {"xiaoai_turnend_get", turnend_get_command},
      {"xiaoai_turnend_set", turnend_set_command},
      {"xiaoai_pacing_get", pacing_get_command},
      {"xiaoai_pacing_set", pacing_set_command},
      {"search_provider_get", search_get_command},
      {"search_provider_set", search_set_command},
  };
}

}  // namespace accounts
