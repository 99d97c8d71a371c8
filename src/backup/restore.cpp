#include "backup/restore.h"

#include <optional>
#include <vector>

#include "backup/git_runner.h"
#include "backup/ignored_copies.h"
#include "backup/output_lines.h"
#include "backup/revision.h"
#include "backup/writer_lock.h"
#include "core/json.h"
#include "core/shell_log.h"
#include "core/text.h"

namespace backup {
namespace {

GitRunResult trimmed(GitRunResult result) {
  if (!result.ok()) return result;
  return std::string(core::trim(result.value()));
}

/// Writes back from the automatic save every file it has that the backup point lacks; the paths
/// written, in git's order, as text (bytes that are no UTF-8 replaced, as in every reply). Failures
/// only shorten the list.
std::vector<std::string> revive_added_files(const std::string& top, const std::string& id,
                                            const std::string& full) {
  // "-z" gives every name raw (git would quote unusual ones, which no later run could find), read
  // as bytes, so that a name that is no UTF-8 still names its file; without rename detection a
  // file renamed since the backup point counts as added. The names are relative to the top.
  const auto added = run_git_bytes(
      top, {"diff", "--name-only", "--no-renames", "--diff-filter=A", "-z", id + ".." + full});
  std::vector<std::string> revived;
  if (!added.ok()) return revived;
  for (const auto& file : split_nul_separated(added.value())) {
    const auto restored = run_git(top, {"--literal-pathspecs", "restore", "--source", full,
                                        "--worktree", "--", file});
    if (restored.ok()) revived.push_back(core::lossy_utf8(file));
  }
  return revived;
}

/// Copies the ignored files that the reset to `target` would overwrite or remove (git treats
/// ignored files as expendable): none when there are none; a refusal naming them when the copy
/// cannot be made, before anything has changed.
core::Result<std::optional<KeptIgnoredFiles>> keep_ignored_files_at_risk(const std::string& top,
                                                                        const std::string& target,
                                                                        const std::string& short_id) {
  const auto at_risk = ignored_files_at_risk(top, target);
  if (!at_risk.ok()) return at_risk.failure();
  if (at_risk.value().empty()) return std::optional<KeptIgnoredFiles>();
  const auto git_dir = trimmed(run_git(top, {"rev-parse", "--absolute-git-dir"}));
  auto kept = git_dir.ok() ? keep_copies(top, git_dir.value(), at_risk.value(), short_id)
                           : core::Result<KeptIgnoredFiles>(git_dir.failure());
  if (!kept.ok()) {
    std::string names;
    for (const auto& file : at_risk.value()) names += (names.empty() ? "" : "、") + file;
    return core::fail("还原已取消：被忽略的文件 " + names + " 与备份点的版本不同，还原会覆盖它们，但无法先另存副本（" +
                      kept.error() + "）");
  }
  return std::optional<KeptIgnoredFiles>(std::move(kept.value()));
}

}  // namespace

core::Result<std::string> backup_restore_blocking(const std::string& path, const std::string& hash) {
  const WriterLock writer(path);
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

  // The reset changes the whole work tree, also when the folder is a part of it.
  const auto top = trimmed(run_git(path, {"rev-parse", "--show-toplevel"}));
  if (!top.ok()) return top.failure();
  const auto kept = keep_ignored_files_at_risk(top.value(), target.value(), short_id.value());
  if (!kept.ok()) return kept.failure();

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
  if (auto ref = run_git(path, {"update-ref", "refs/backup/before-restore/" + before.value(), before.value()});
      !ref.ok()) {
    return ref.failure();
  }

  if (auto reset = run_git(path, {"reset", "--hard", target.value()}); !reset.ok()) return reset.failure();

  // With an automatic save, the commit the reset left is that save.
  std::vector<std::string> revived;
  if (!saved_hash.empty()) revived = revive_added_files(top.value(), target.value(), before.value());

  core::append_log_line("backup_restore: " + path + " -> " + short_id.value() +
                        " (auto-saved=" + saved_hash + ", revived=" + std::to_string(revived.size()) +
                        ")");
  core::Json reply = {{"ok", true},
                      {"restoredTo", short_id.value()},
                      {"revived", revived},
                      {"savedAuto", !saved_hash.empty()},
                      {"savedHash", saved_hash}};
  if (kept.value()) {
    reply["keptIgnored"] = kept.value()->files;
    reply["keptIgnoredDir"] = kept.value()->folder;
  }
  return core::to_json_text(reply);
}

shell::CommandReply backup_restore_command(const shell::CommandArgs& args, const shell::CommandContext&) {
  const auto path = args.text("path");
  if (!path.ok()) return shell::CommandReply::error(path.error());
  const auto hash = args.text("hash");
  if (!hash.ok()) return shell::CommandReply::error(hash.error());
  return shell::CommandReply::from(backup_restore_blocking(path.value(), hash.value()));
}

}  // namespace backup
