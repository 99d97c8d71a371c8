#include "backup/restore.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "backup/git_runner.h"
#include "backup/ignored_copies.h"
#include "backup/output_lines.h"
#include "backup/revision.h"
#include "backup/writer_lock.h"
#include "core/json.h"
#include "core/paths.h"
#include "core/shell_log.h"
#include "core/text.h"

namespace backup {
namespace {

GitRunResult trimmed(GitRunResult result) {
  if (!result.ok()) return result;
  return std::string(core::trim(result.value()));
}

/// The files that the automatic save `full` has and the backup point `id` lacks, raw names from
/// the top, in git's order; git's text when it cannot list them.
core::Result<std::vector<std::string>> added_files(const std::string& top, const std::string& id,
                                                   const std::string& full) {
  // "-z" gives every name raw (git would quote unusual ones), read as bytes, so that a name that
  // is no UTF-8 still names its file; without rename detection a file renamed since the backup
  // point counts as added.
  const auto added = run_git_bytes(
      top, {"diff", "--name-only", "--no-renames", "--diff-filter=A", "-z", id + ".." + full});
  if (!added.ok()) return added.failure();
  return split_nul_separated(added.value());
}

/// The names of `files` (raw, from `top`) where a file stands, as text: a name that the reset
/// had to clear for a folder or file of the backup point is left out.
std::vector<std::string> standing_files(const std::string& top, const std::vector<std::string>& files) {
  std::vector<std::string> standing;
  for (const auto& file : files) {
    std::error_code error;
    const auto type = std::filesystem::symlink_status(core::utf8_path(top) / core::utf8_path(file), error).type();
    if (!error && type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::directory) {
      standing.push_back(core::lossy_utf8(file));
    }
  }
  return standing;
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
  if (!writer.in_work_tree()) return core::fail("此目录还没有开启代码备份");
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
  const RepositoryFolders& folders = writer.folders().value();
  const std::string& top = folders.top;
  const auto kept = keep_ignored_files_at_risk(folders, target.value(), short_id.value());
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

  std::vector<std::string> added;
  if (!saved_hash.empty()) {
    auto listed = added_files(top, target.value(), before.value());
    if (!listed.ok()) return listed.failure();
    added = std::move(listed.value());
    // A hard reset removes from the work tree only what the index holds. With the index set to
    // the backup point first (one run, written whole or not at all), every file added since is
    // untracked, so the reset rewrites the tracked files and leaves those where they stand: no
    // moment of the restore has them only in the automatic save.
    if (auto indexed = run_git(path, {"read-tree", "--reset", target.value()}); !indexed.ok()) return indexed.failure();
  }
  if (auto reset = run_git(path, {"reset", "--hard", target.value()}); !reset.ok()) {
    // The pending list shows again what it showed before; a reset that stopped on a file held
    // open has left the files it did not reach as they were.
    if (!saved_hash.empty()) (void)run_git(path, {"read-tree", "--reset", before.value()});
    return reset.failure();
  }
  const auto revived = standing_files(top, added);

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
