/*
 * Runs the import command from its arguments to the written file: both values are trimmed and
 * checked, the old file is read, merged through merge_token_file and replaced. A step that fails
 * ends the command with an error reply, and since the write comes last, a failure before it leaves
 * the old file as it was.
 */
#include "accounts/token_import.h"

#include <filesystem>
#include <system_error>

#include "accounts/paths.h"
#include "accounts/token_file.h"
#include "core/home_dir.h"
#include "core/paths.h"
#include "core/shell_log.h"
#include "core/text.h"
#include "platform/file_read.h"
#include "platform/file_write.h"

namespace accounts {
namespace {

// The old file's text, none when nothing is there; a failure with the reading error.
core::Result<std::optional<std::string>> read_old_file(const std::string& path) {
  if (!entry_exists(path)) return std::optional<std::string>();
  auto bytes = platform::read_whole_file(core::utf8_path(path));
  if (!bytes.ok()) return core::fail("读取旧 token 失败：" + bytes.error());
  // Checked before the merge, which starts afresh from text it cannot parse and would then drop
  // the old device id.
  if (!core::is_valid_utf8(*bytes)) return core::fail("读取旧 token 失败：stream did not contain valid UTF-8");
  return std::optional<std::string>(std::move(bytes.value()));
}

}  // namespace

std::optional<std::string> xiaoai_token_path() {
  const auto profile = core::environment_text(core::user_profile_variable());
  if (!profile) return std::nullopt;
  return core::path_text(core::utf8_path(*profile) / ".kel" / ".xiaoai-token.json");
}

shell::CommandReply xiaoai_import_token_command(const shell::CommandArgs& args, const shell::CommandContext&) {
  auto values = args.texts({"userId", "passToken"});
  if (!values.ok()) return shell::CommandReply::error(values.error());
  // Trimmed before the check below, so a value of blanks alone counts as empty.
  const std::string user_id(core::trim((*values)[0]));
  const std::string pass_token(core::trim((*values)[1]));
  if (user_id.empty() || pass_token.empty()) return shell::CommandReply::error("userId 和 passToken 都不能为空");

  const auto path = xiaoai_token_path();
  if (!path) return shell::CommandReply::error("无法定位用户目录");
  const std::filesystem::path file = core::utf8_path(*path);
  auto old_text = read_old_file(*path);
  if (!old_text.ok()) return shell::CommandReply::error(old_text.error());
  // A new id is made for each import, yet the merge keeps an old non-blank one, so repeated
  // imports leave the device id unchanged.
  auto merged = merge_token_file(*old_text, user_id, pass_token,
                                 make_device_id(device_id_seed(std::chrono::system_clock::now())));
  if (!merged.ok()) return shell::CommandReply::error(merged.error());

  std::error_code error;
  // A folder that exists already sets no error.
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return shell::CommandReply::error("创建目录失败：" + error.message());
  // The pass token is a long-lived secret: the file is the user's alone from its creation on.
  if (auto written = platform::replace_private_file(file, token_file_text(*merged)); !written.ok()) {
    return shell::CommandReply::error("写入 token 失败：" + written.error());
  }
  core::append_log_line("xiaoai_import_token: 已写入 " + *path);
  return shell::CommandReply::make_text("已导入 userId=" + user_id + " 的 passToken，请点「登录小爱」完成登录");
}

}  // namespace accounts
