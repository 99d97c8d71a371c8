#include "backup/restore.h"

#include <optional>
#include <vector>

#include "backup/git_runner.h"
#include "backup/ignored_copies.h"
#include "backup/output_lines.h"
#include "backup/restore_record.h"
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

/// The files that the automatic save `full` has and the backup point `id` lacks, raw names from
/// the top, in git's order; none when git cannot list them.
std::vector<std::string> added_files(const std::string& top, const std::string& id,
                                     const std::string& full) {
  // "-z" gives every name raw (git would quote unusual ones, which no later run could find), read
  // as bytes, so that a name that is no UTF-8 still names its file; without rename detection a
  // file renamed since the backup point counts as added.
  const auto added = run_git_bytes(
      top, {"diff", "--name-only", "--no-renames", "--diff-filter=A", "-z", id + ".." + full});
  if (!added.ok()) return {};
  return split_nul_separated(added.value());
}

/// Saves the staged work as a commit on top of `head` without moving the branch: the branch moves
/// only with the reset, so a restore ended before it leaves the work pending as it was. The new
/// commit's full hash.
GitRunResult save_without_moving(const std::string& path, const std::string& head,
                                 const std::string& message) {
  const auto tree = trimmed(run_git(path, {"write-tree"}));
  if (!tree.ok()) return tree;
  return trimmed(run_git(path, {"commit-tree", tree.value(), "-p", head, "-m", message}));
}

/// Copies the ignored files that the reset to `target` would overwrite or remove (git treats
/// ignored files as expendable): none when there are none; a refusal naming them when the copy
/// cannot be made, before anything has changed.
core::Result<std::optional<KeptIgnoredFiles>> keep_ignored_files_at_risk(const RepositoryFolders& folders,
                                                                        const std::string& target,
                                                                        const std::string& short_id) {
  const auto at_risk = ignored_files_at_risk(folders.top, target);
  if (!at_risk.ok()) return at_risk.failure();
  if (at_risk.value().empty()) return std::optional<KeptIgnoredFiles>();
  auto kept = keep_copies(folders.top, folders.git_dir, at_risk.value(), short_id);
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
  // A new record would take the place of one whose files are still out.
  if (auto finished = finish_interrupted_restore(path, "backup_restore"); !finished.ok()) return finished.failure();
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
  const auto& folders = writer.folders();
  if (!folders.ok()) return folders.failure();
  const std::string& top = folders.value().top;
  const auto kept = keep_ignored_files_at_risk(folders.value(), target.value(), short_id.value());
  if (!kept.ok()) return kept.failure();

  if (auto added = run_git(path, {"add", "-A"}); !added.ok()) return added.failure();
  // The hard reset below throws away whatever is not committed, so an unreadable status must
  // stop the restore rather than count as "nothing pending".
  const auto status = run_git(path, {"status", "--porcelain"});
  if (!status.ok()) return status.failure();
  auto before = trimmed(run_git(path, {"rev-parse", "HEAD"}));
  if (!before.ok()) return before.failure();
  std::string saved_hash;
  if (count_nonblank_lines(status.value()) > 0) {
    const std::string message = "还原前自动保存（即将回滚到 " + short_id.value() + "）";
    before = save_without_moving(path, before.value(), message);
    if (!before.ok()) return before.failure();
    const auto saved = trimmed(run_git(path, {"rev-parse", "--short", before.value()}));
    if (!saved.ok()) return saved.failure();
    saved_hash = saved.value();
  }

  // After the reset nothing on the branch reaches the commit it leaves (the automatic save, or
  // the backups made after the target); git's garbage collection would drop it once the reflog
  // expires. A ref of its own keeps it as long as the repository lives.
  if (auto ref = run_git(path, {"update-ref", "refs/backup/before-restore/" + before.value(), before.value()});
      !ref.ok()) {
    return ref.failure();
  }

  // Between the reset and their return the files added since the backup point exist only in the
  // automatic save: the record names them, so that a restore ended meanwhile is finished later.
  std::vector<std::string> to_revive;
  if (!saved_hash.empty()) to_revive = added_files(top, target.value(), before.value());
  const RestoreRecord record{target.value(), before.value(), to_revive};
  if (!to_revive.empty()) {
    if (auto recorded = write_restore_record(folders.value().git_dir, record); !recorded.ok()) {
      return core::fail("还原已取消：无法在仓库中记下还原后要放回的文件（" + recorded.error() + "）");
    }
  }
  if (auto reset = run_git(path, {"reset", "--hard", target.value()}); !reset.ok()) {
    // A refused reset removes nothing, but one that fails on a file held open has removed files
    // already: those go back now, and the record goes with them, so that a file deleted later
    // never comes back.
    RestoreRecord begun = record;
    begun.reset_begun = true;
    (void)put_back_recorded_files(folders.value(), begun);
    return reset.failure();
  }
  const auto put_back = put_back_recorded_files(folders.value(), record);
  if (put_back.left > 0) {
    return core::fail("还原已完成，但有 " + std::to_string(put_back.left) + " 个新文件未能放回工作区（" +
                      put_back.first_error + "）：它们保存在 " + saved_hash + "，下次备份或还原时会自动放回");
  }
  const auto& revived = put_back.written;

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
