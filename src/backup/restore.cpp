#include "backup/restore.h"

#include <vector>

#include "backup/git_runner.h"
#include "backup/revision.h"
#include "core/json.h"
#include "core/shell_log.h"
#include "core/text.h"

namespace backup {
namespace {

GitRunResult trimmed(GitRunResult result) {
  if (!result.ok()) return result;
  return std::string(core::trim(result.value()));
}

/// The NUL-separated paths of a "-z" listing, empty pieces left out.
std::vector<std::string> nul_separated(const std::string& text) {
  std::vector<std::string> paths;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) paths.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return paths;
}

/// Writes back from the automatic save every file it has that the backup point lacks; the paths
/// written, in git's order. Failures only shorten the list.
std::vector<std::string> revive_added_files(const std::string& path, const std::string& id,
                                            const std::string& full) {
  // "-z" gives every name raw (git would quote unusual ones, which no later run could find),
  // and without rename detection a file renamed since the backup point counts as added.
  const auto added = run_git(
      path, {"diff", "--name-only", "--no-renames", "--diff-filter=A", "-z", id + ".." + full});
  std::vector<std::string> revived;
  if (!added.ok()) return revived;
  for (const auto& file : nul_separated(added.value())) {
    const auto restored = run_git(path, {"--literal-pathspecs", "restore", "--source", full,
                                         "--worktree", "--", file});
    if (restored.ok()) revived.push_back(file);
  }
  return revived;
}

}  // namespace

core::Result<std::string> backup_restore_blocking(const std::string& path, const std::string& hash) {
  if (!is_git_repo(path)) return core::fail("此目录还没有开启代码备份");
  const auto validated = validate_commit_id(hash);
  if (!validated.ok()) return validated.failure();
  const std::string& id = validated.value();

  const auto type = run_git(path, {"cat-file", "-t", id});
  if (!type.ok()) return type.failure();
  if (core::trim(type.value()) != "commit") return core::fail(id + " 不是有效的备份点");
  // The name is read once, here: "HEAD" or the branch's name would name the automatic save once
  // it is made.
  const auto target = trimmed(run_git(path, {"rev-parse", "--verify", id + "^{commit}"}));
  if (!target.ok()) return target.failure();
  const auto short_id = trimmed(run_git(path, {"rev-parse", "--short", target.value()}));
  if (!short_id.ok()) return short_id.failure();

  if (auto added = run_git(path, {"add", "-A"}); !added.ok()) return added.failure();
  // The hard reset below throws away whatever is not committed, so an unreadable status must
  // stop the restore rather than count as "nothing pending".
  const auto status = run_git(path, {"status", "--porcelain"});
  if (!status.ok()) return status.failure();
  std::string saved_hash;
  if (count_nonblank_lines(status.value()) > 0) {
    const std::string message = "还原前自动保存（即将回滚到 " + short_id.value() + "）";
    if (auto committed = run_git(path, {"commit", "-m", message}); !committed.ok()) {
      return committed.failure();
    }
    const auto saved = trimmed(run_git(path, {"rev-parse", "--short", "HEAD"}));
    if (!saved.ok()) return saved.failure();
    saved_hash = saved.value();
  }

  // After the reset nothing on the branch reaches the commit it leaves (the automatic save, or
  // the backups made after the target); git's garbage collection would drop it once the reflog
  // expires. A ref of its own keeps it as long as the repository lives.
  const auto before = trimmed(run_git(path, {"rev-parse", "HEAD"}));
  if (!before.ok()) return before.failure();
  if (auto kept = run_git(path, {"update-ref", "refs/backup/before-restore/" + before.value(), before.value()});
      !kept.ok()) {
    return kept.failure();
  }

  if (auto reset = run_git(path, {"reset", "--hard", target.value()}); !reset.ok()) return reset.failure();

  // With an automatic save, the commit the reset left is that save.
  std::vector<std::string> revived;
  if (!saved_hash.empty()) revived = revive_added_files(path, target.value(), before.value());

  core::append_log_line("backup_restore: " + path + " -> " + short_id.value() +
                        " (auto-saved=" + saved_hash + ", revived=" + std::to_string(revived.size()) +
                        ")");
  return core::to_json_text(core::Json{{"ok", true},
                                       {"restoredTo", short_id.value()},
                                       {"revived", revived},
                                       {"savedAuto", !saved_hash.empty()},
                                       {"savedHash", saved_hash}});
}

shell::CommandReply backup_restore_command(const shell::CommandArgs& args, const shell::CommandContext&) {
  const auto path = args.text("path");
  if (!path.ok()) return shell::CommandReply::error(path.error());
  const auto hash = args.text("hash");
  if (!hash.ok()) return shell::CommandReply::error(hash.error());
  return shell::CommandReply::from(backup_restore_blocking(path.value(), hash.value()));
}

}  // namespace backup
