#include "backup/init_pending.h"

#include <filesystem>
#include <system_error>

#include "backup/git_runner.h"
#include "backup/porcelain.h"
#include "backup/output_lines.h"
#include "backup/writer_lock.h"
#include "core/shell_log.h"
#include "core/text.h"
#include "platform/file_write.h"
#include "core/paths.h"

#ifndef PELLMAR_BACKUP_EMAIL
#error "PELLMAR_BACKUP_EMAIL names the author address of backup commits"
#endif

namespace backup {

const std::string_view kDefaultGitignore =
    "# ---- 鹿灯代码备份默认忽略（可按项目自行增删）----\n"
    "# 依赖目录（体积巨大，可由 package.json 重装）\n"
    "node_modules/\n"
    "# 密钥/环境变量（绝不入库）\n"
    ".env\n"
    ".env.*\n"
    "*.pem\n"
    "*.key\n"
    "# 系统垃圾\n"
    ".DS_Store\n"
    "Thumbs.db\n"
    "desktop.ini\n"
    "# 日志与缓存\n"
    "*.log\n"
    ".cache/\n"
    "# 构建产物（如需连构建结果一起备份，注释掉对应行即可）\n"
    "dist/\n"
    "build/\n"
    "out/\n"
    "bin/\n"
    "release/\n";

namespace {

/// Writes the default ignore file when nothing at all (not even a dangling link) is at the path;
/// the exclusive create keeps a file that appears meanwhile untouched.
core::Status write_default_gitignore(const std::string& folder) {
  const std::filesystem::path target = core::utf8_path(folder) / ".gitignore";
  std::error_code error;
  if (std::filesystem::symlink_status(target, error).type() != std::filesystem::file_type::not_found) {
    return core::ok_status();
  }
  if (auto written = platform::write_new_file(target, kDefaultGitignore); !written) {
    return core::fail("写入 .gitignore 失败：" + written.error());
  }
  return core::ok_status();
}

}  // namespace

core::Result<std::string> init_backup_repo(const std::string& folder) {
  if (is_git_repo(folder)) return std::string("该目录已经是 Git 仓库，无需重复开启");
  if (auto init = run_git(folder, {"init"}); !init.ok()) return init.failure();

  // Settings of the new repository; a failure here leaves git's defaults, which still work.
  (void)run_git(folder, {"symbolic-ref", "HEAD", "refs/heads/main"});
  (void)run_git(folder, {"config", "core.autocrlf", "false"});
  (void)run_git(folder, {"config", "core.quotepath", "false"});

  const auto user_name = run_git(folder, {"config", "user.name"});
  if (!user_name.ok() || core::is_blank(user_name.value())) {
    (void)run_git(folder, {"config", "user.name", "Pellmar"});
    (void)run_git(folder, {"config", "user.email", PELLMAR_BACKUP_EMAIL});
  }

  if (auto written = write_default_gitignore(folder); !written.ok()) return written.failure();
  if (auto added = run_git(folder, {"add", "-A"}); !added.ok()) return added.failure();

  const std::uint64_t pending = pending_count(folder);
  std::string message = "已开启代码备份：本地 Git 仓库 + 默认 .gitignore";
  if (pending > 0) {
    if (auto committed = run_git(folder, {"commit", "-m", "初始备份（鹿灯代码备份）"}); !committed.ok()) {
      return committed.failure();
    }
    message += "，已完成首次提交（" + std::to_string(pending) + " 项）";
  }
  return message;
}

shell::CommandReply backup_init_command(const shell::CommandArgs& args, const shell::CommandContext&) {
  const auto path = args.text("path");
  if (!path.ok()) return shell::CommandReply::error(path.error());
  if (!core::is_folder(path.value())) return shell::CommandReply::error("目录不存在：" + path.value());
  const WriterLock writer(path.value());
  if (auto inner = writer.git_folder_in_place(); !inner.ok()) return shell::CommandReply::error(inner.error());
  const auto result = init_backup_repo(path.value());
  if (result.ok()) core::append_log_line("backup_init: " + path.value() + " ok");
  return shell::CommandReply::from(result);
}

core::Result<std::string> backup_pending_blocking(const std::string& folder) {
  // The NUL-separated form gives every name whole, as git holds it: nothing quoted, nothing to
  // trim, and a rename's two paths apart. Read as bytes: a name that is no UTF-8 is marked.
  const auto status = run_git_bytes(folder, {"status", "--porcelain", "-z"});
  if (!status.ok()) return status.failure();
  // Written straight as text: a tree of JSON values for 100,000 entries cost more than git's
  // own run. The count comes first, so the entries are read before they are written.
  std::vector<PendingFile> entries;
  NulPieces pieces(status.value());
  while (const auto entry = parse_porcelain_line(pieces)) entries.push_back(*entry);
  std::string text = "{\"count\":" + std::to_string(entries.size()) + ",\"files\":[";
  // Each entry becomes its text and at most 35 bytes of keys and punctuation, escapes aside.
  text.reserve(status.value().size() + 35 * entries.size() + 64);
  const bool all_text = core::is_valid_utf8(status.value());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) text += ',';
    append_pending_json(text, entries[i], !all_text && has_lossy_name(entries[i]));
  }
  text += "]}";
  return text;
}

shell::CommandReply backup_pending_command(const shell::CommandArgs& args, const shell::CommandContext&) {
  const auto path = args.text("path");
  if (!path.ok()) return shell::CommandReply::error(path.error());
  return shell::CommandReply::from(backup_pending_blocking(path.value()));
}

}  // namespace backup
