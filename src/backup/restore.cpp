#include "backup/restore.h"

#include <filesystem>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "backup/changed_since_save.h"
#include "backup/git_runner.h"
#include "backup/history.h"
#include "backup/index_lock.h"
#include "backup/ignored_copies.h"
#include "backup/output_lines.h"
#include "backup/own_git_runs.h"
#include "backup/restore_put_back.h"
#include "backup/revision.h"
#include "backup/tree_listing.h"
#include "backup/trusted_entries.h"
#include "backup/unsaved_files.h"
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

/// The files of the automatic save `saved` that the backup point `target` lacks, raw names from
/// the top, in git's order; a file renamed since the point counts as added.
std::vector<std::string> added_files(const TreeListing& target, const TreeListing& saved) {
  std::vector<std::string> added;
  for (const auto& [path, entry] : saved) {
    if (target.count(path) == 0) added.push_back(path);
  }
  return added;
}

/// The names of `files` (raw, from `top`) where a file stands, as text: a name that the reset
/// had to clear for a folder or file of the backup point is left out.
/// The files that the staged work adds to the head, raw names from the top, from the status's
/// "-z" records ("XY path", a rename's or copy's old path in a field of its own): never backed up.
std::set<std::string> added_to_head(const std::string& status) {
  std::set<std::string> added;
  const auto fields = split_nul_separated(status);
  for (std::size_t at = 0; at < fields.size(); ++at) {
    const auto& field = fields[at];
    if (field.size() < 4) continue;
    if (field[0] == 'A') added.insert(field.substr(3));
    if (field[0] == 'R' || field[0] == 'C') ++at;
  }
  return added;
}

std::vector<std::string> standing_files(const std::string& top, const std::vector<std::string>& files) {
  std::vector<std::string> standing;
  WorkTreeLook look(top);
  for (const auto& file : files) {
    const auto type = look.type_of(file);
    if (type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::directory) {
      standing.push_back(core::lossy_utf8(file));
    }
  }
  return standing;
}

/// Saves the staged work as a commit on top of `head` without moving the branch, which then moves
/// onto it by a compare-and-swap of its own. The new commit's full hash.
GitRunResult save_without_moving(const OwnGitRuns& own, const std::string& head, const std::string& message) {
  const auto tree = trimmed(own.run({"write-tree"}));
  if (!tree.ok()) return tree;
  return trimmed(own.run({"commit-tree", tree.value(), "-p", head, "-m", message}));
}

/// Some of `files` (raw), as text joined by "、": the first few, then how many there are.
std::string some_names(const std::vector<std::string>& files) {
  constexpr std::size_t kShown = 5;
  std::string names;
  for (std::size_t at = 0; at < files.size() && at < kShown; ++at) {
    names += (names.empty() ? "" : "、") + core::lossy_utf8(files[at]);
  }
  if (files.size() > kShown) names += " 等 " + std::to_string(files.size()) + " 个文件";
  return names;
}

/// Copies what the write of `target` would overwrite or remove and the automatic save cannot hold:
/// ignored files (git treats them as expendable), files of embedded repositories with their empty
/// folders, the raw bytes of filtered files, edits that git does not see. None when there are
/// none; a refusal naming them when the copy cannot be made, before anything has changed.
core::Result<std::optional<KeptIgnoredFiles>> keep_files_at_risk(const RepositoryFolders& folders,
                                                                const TreeListing& target,
                                                                const WorkTreeAtRisk& risk,
                                                                const std::string& short_id,
                                                                const GitEnvironment& index_env) {
  const auto ignored = ignored_files_at_risk(folders.top, target, index_env);
  if (!ignored.ok()) return ignored.failure();
  std::set<std::string> at_risk(ignored.value().begin(), ignored.value().end());
  at_risk.insert(risk.unsaved.begin(), risk.unsaved.end());
  if (at_risk.empty() && risk.folders.empty()) return std::optional<KeptIgnoredFiles>();
  const std::vector<std::string> files(at_risk.begin(), at_risk.end());
  // A linked work tree's own folder goes with "git worktree remove"; the copies stay in the
  // repository's main folder.
  auto kept = keep_copies(folders.top, common_git_dir(folders.git_dir), files, risk.folders, short_id);
  if (!kept.ok()) {
    if (risk.unsaved.empty()) {
      return core::fail("还原已取消：被忽略的文件 " + some_names(files) +
                        " 与备份点的版本不同，还原会覆盖它们，但无法先另存副本（" + kept.error() + "）");
    }
    return core::fail("还原已取消：文件 " + some_names(files) +
                      " 的内容不在自动保存之中，还原会覆盖它们，但无法先另存副本（" + kept.error() + "）");
  }
  return std::optional<KeptIgnoredFiles>(std::move(kept.value()));
}

/// The entries `entries` of `index` (trusted, or skip-worktree) that writing `target` replaces or
/// removes: git drops the trust with them, and refuses to replace one whose file does not hold
/// what the index last saw of it.
std::vector<std::string> replaced_entries(const IndexListing& index, const std::vector<std::string>& entries,
                                          const TreeListing& target) {
  std::vector<std::string> replaced;
  for (const auto& path : entries) {
    const auto point = target.find(path);
    const auto& now = index.entries.at(path);
    if (point == target.end() || point->second.mode != now.mode || point->second.id != now.id) replaced.push_back(path);
  }
  return replaced;
}

/// Why a compare-and-swap of the branch from `expected` failed when the branch moved on meanwhile
/// (a commit of another git's), naming the commit it holds now; none when it did not move (a lock
/// stands, for one), whose failure is git's own text.
std::optional<std::string> commit_meanwhile(const std::string& path, const std::string& expected) {
  const auto now = trimmed(run_git(path, {"rev-parse", "HEAD"}));
  if (!now.ok() || now.value() == expected) return std::nullopt;
  const auto short_now = trimmed(run_git(path, {"rev-parse", "--short", now.value()}));
  return "还原已取消：还原期间当前分支有了新的提交 " + (short_now.ok() ? short_now.value() : now.value());
}

/// The refusal after a failed compare-and-swap from `expected` before anything was written:
/// a commit meanwhile in the program's words, or `failure` as git gave it.
core::Failure refusal_after_swap(const std::string& path, const std::string& expected, const core::Failure& failure) {
  const auto meanwhile = commit_meanwhile(path, expected);
  return meanwhile ? core::fail(*meanwhile + "，目录保持原样；请稍后再试") : failure;
}

/// The kept folder as the save's message names it: from the top when it lies there, so the name
/// holds wherever the workspace goes.
std::string kept_folder_name(const std::string& top, const std::string& folder) {
  const auto relative = core::utf8_path(folder).lexically_relative(core::utf8_path(top));
  if (relative.empty() || *relative.begin() == "..") return folder;
  const std::u8string text = relative.generic_u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

core::Result<std::string> backup_restore_blocking(const std::string& path, const std::string& hash) {
  const WriterLock writer(path);
  if (!writer.in_work_tree()) return core::fail("此目录还没有开启代码备份");
  const auto validated = validate_commit_id(hash);
  if (!validated.ok()) return validated.failure();
  const std::string& id = validated.value();
  if (auto inner = writer.git_folder_in_place(); !inner.ok()) return inner.failure();
  const RepositoryFolders& folders = writer.folders().value();
  // Git names every path from the top, and the way back's "checkout-index -a" covers the whole
  // index only there.
  const std::string& top = folders.top;

  const auto type = run_git(path, {"cat-file", "-t", id});
  if (!type.ok()) return type.failure();
  if (core::trim(type.value()) != "commit") return core::fail(id + " 不是有效的备份点");
  // The name is read once, here: "HEAD" or the branch's name would name the automatic save once
  // it is made.
  const auto target = trimmed(run_git(path, {"rev-parse", "--verify", id + "^{commit}"}));
  if (!target.ok()) return target.failure();
  const auto short_id = trimmed(run_git(path, {"rev-parse", "--short", target.value()}));
  if (!short_id.ok()) return short_id.failure();

  // Git's lock on the index is held from here to the end, as git holds it across a change: no
  // commit of a git of the user's own lands meanwhile, and every change of the index goes into a
  // new one, which takes the old one's place in one rename once it holds every mark and bit. So
  // the index is the one from before or the finished one at every moment, and a way back has
  // the one from before to put back.
  IndexLock index(folders.git_dir);
  if (auto taken = index.take(); !taken.ok()) return taken.failure();
  const OwnGitRuns own(top, folders.git_dir, index.environment());
  const GitEnvironment& in_new_index = index.environment();

  // Whether work is pending decides the rest: with work, the index is set to the point before
  // the write, which then leaves every file the point lacks where it stands.
  if (auto added = own.run({"add", "-A"}); !added.ok()) return added.failure();
  // The write below replaces whatever is not saved, so an unreadable status must stop the
  // restore rather than count as "nothing pending".
  const auto status = run_git_bytes(path, {"status", "--porcelain", "-z"}, in_new_index);
  if (!status.ok()) return status.failure();
  const auto head = trimmed(run_git(path, {"rev-parse", "HEAD"}));
  if (!head.ok()) return head.failure();
  const bool pending = !status.value().empty();

  // The write changes the whole work tree, also when the folder is a part of it.
  const auto listing = list_tree(top, target.value());
  if (!listing.ok()) return listing.failure();
  // "add -A" and the status pass over the files that git trusts without looking; their edits are
  // looked for here.
  const auto index_listing = list_index(top, in_new_index);
  if (!index_listing.ok()) return index_listing.failure();
  const IndexListing& entries = index_listing.value();
  const auto replaced = replaced_entries(entries, entries.trusted, listing.value());
  const auto skipped = replaced_entries(entries, entries.skipped, listing.value());
  // Git writes a trusted file again even where the point keeps its entry; a skip-worktree file
  // only where the entry changes.
  // Nothing of the restore's own changes the work tree until the copies are made.
  WorkTreeLook look(top);
  auto unseen = unseen_edits(look, entries, entries.trusted);
  if (!unseen.ok()) return unseen.failure();
  auto unseen_skipped = unseen_edits(look, entries, skipped);
  if (!unseen_skipped.ok()) return unseen_skipped.failure();
  unseen.value().merge(unseen_skipped.value());
  auto risk = work_tree_at_risk(look, listing.value(), entries.entries, unseen.value(), pending);
  if (!risk.ok()) return risk.failure();
  // The files that hold a hidden edit and that the write replaces or removes lose it to the
  // copies first, and the index's bytes go in: git never sees the edit, and never refuses.
  std::vector<std::string> hidden;     // the edits taken out of their files
  std::vector<std::string> to_write;   // files that get the index's bytes
  std::vector<std::string> to_remove;  // edits whose entry the point lacks: they go with it
  // The skip-worktree entries whose files stand; a sparse checkout's entries stand nowhere, and
  // nothing of the restore's own writes them.
  std::vector<std::string> skipped_standing;
  std::vector<std::string> sparse;
  for (const auto& file : entries.skipped) {
    const auto type = look.type_of(file);
    if (type == std::filesystem::file_type::not_found || type == std::filesystem::file_type::directory) {
      sparse.push_back(file);
    }
  }
  {
    std::set<std::string> unsaved(risk.value().unsaved.begin(), risk.value().unsaved.end());
    for (const auto* kind : {&replaced, &skipped}) {
      for (const auto& file : *kind) {
        const auto type = look.type_of(file);
        if (type == std::filesystem::file_type::not_found || type == std::filesystem::file_type::directory) continue;
        if (kind == &skipped) skipped_standing.push_back(file);
        const bool edited = unseen.value().count(file) != 0;
        if (edited) {
          hidden.push_back(file);
          if (unsaved.insert(file).second) risk.value().unsaved.push_back(file);
        }
        (edited && listing.value().count(file) == 0 ? to_remove : to_write).push_back(file);
      }
    }
  }
  const auto kept = keep_files_at_risk(folders, listing.value(), risk.value(), short_id.value(), in_new_index);
  if (!kept.ok()) return kept.failure();
  // Until the save is on the branch nothing the user sees has changed: a refusal takes back the
  // copies alone.
  const auto refused = [&](const core::Failure& failure) {
    drop_copies(kept.value());
    return failure;
  };
  // The copies are named before anything changes, where the user looks once the restore is
  // ended at any moment: the log, and the automatic save's message.
  std::string message = "还原前自动保存（即将回滚到 " + short_id.value() + "）";
  if (kept.value()) {
    const auto& copies = *kept.value();
    core::append_log_line("backup_restore: " + path + " -> " + short_id.value() + " (kept=" + copies.folder +
                          ", files=" + std::to_string(copies.files.size()) + ")");
    message = "还原前自动保存（即将回滚到 " + short_id.value() + "；另存的副本在 " +
              kept_folder_name(top, copies.folder) + "）";
  }

  // The automatic save goes onto the branch, as a backup does, and only from the commit read
  // above: a lock that a killed git left, or a commit made meanwhile, stops the restore here,
  // before any file has changed. With nothing pending the same check is made without a change.
  // From here on the branch holds the head or the save until the work tree is written, so a
  // restore ended at any moment leaves all the work in the history.
  std::string saved = head.value();
  std::string saved_hash;
  if (pending) {
    const auto made = save_without_moving(own, head.value(), message);
    if (!made.ok()) return refused(made.failure());
    if (auto moved = own.run({"update-ref", "-m", message, "HEAD", made.value(), head.value()}); !moved.ok()) {
      return refused(refusal_after_swap(path, head.value(), moved.failure()));
    }
    saved = made.value();
  } else if (auto checked = own.run({"update-ref", "--stdin"},
                                    "start\nverify HEAD " + head.value() + "\nprepare\nabort\n");
             !checked.ok()) {
    return refused(refusal_after_swap(path, head.value(), checked.failure()));
  }
  RestorePutBack put_back{own,    index,    top, head.value(), saved, kept.value(), risk.value().made,
                          skipped_standing, sparse, hidden};
  if (pending) {
    const auto saved_short = trimmed(run_git(path, {"rev-parse", "--short", saved}));
    if (!saved_short.ok()) return put_back.undo(saved_short.failure(), false);
    saved_hash = saved_short.value();
  }

  // After the restore nothing on the branch reaches the commit it leaves (the automatic save, or
  // the backups made after the target); git's garbage collection would drop it once the reflog
  // expires. A ref of its own keeps it as long as the repository lives. With nothing pending an
  // earlier restore may have left that ref on the head already: a way back leaves it.
  const std::string ref = std::string(kBeforeRestoreRefs) + "/" + saved;
  if (!pending) {
    const auto standing = run_git(path, {"for-each-ref", "--format=%(objectname)", ref});
    if (!standing.ok()) return put_back.undo(standing.failure(), false);
    put_back.ref_made = core::trim(standing.value()).empty();
  }
  if (auto made = own.run({"update-ref", ref, saved}); !made.ok()) return put_back.undo(made.failure(), false);
  if (pending) put_back.ref_made = true;
  const auto saved_listing = list_tree(top, saved);
  if (!saved_listing.ok()) return put_back.undo(saved_listing.failure(), false);
  // The hidden edits are among the copies now; their files take the index's bytes under their
  // marks, or go where the point lacks them, and the others the index's stat data.
  for (const auto& file : to_remove) {
    std::error_code error;
    std::filesystem::remove(core::utf8_path(top) / core::utf8_path(file), error);
    if (error) return put_back.undo(core::fail("无法移除 " + core::lossy_utf8(file) + "：" + error.message()), false);
  }
  if (auto written = write_index_bytes(own, to_write); !written.ok()) return put_back.undo(written.failure(), false);
  std::vector<std::string> added;
  if (pending) {
    added = added_files(listing.value(), saved_listing.value());
    // The index is set to the backup point first (the index alone: the last look below compares
    // the files): every file added since is then untracked, and the write leaves it where it
    // stands. With nothing pending, the write resets the index itself and removes the files the
    // point lacks.
    if (auto indexed = own.run({"read-tree", "--reset", "-i", target.value()}); !indexed.ok()) {
      return put_back.undo(indexed.failure(), false);
    }
  }
  // The last look before the write: a file written since the save would be lost.
  // The files whose edit went to the copies hold the save's bytes now.
  std::optional<KeptIgnoredFiles> compared = kept.value();
  if (compared) {
    const std::set<std::string> taken(hidden.begin(), hidden.end());
    std::erase_if(compared->files, [&](const std::string& file) { return taken.count(file) != 0; });
  }
  std::vector<std::string> reached = entries.trusted;
  reached.insert(reached.end(), skipped.begin(), skipped.end());
  const auto changed = changed_since_save(top, target.value(), listing.value(), saved_listing.value(), compared,
                                          reached, pending, in_new_index);
  if (!changed.ok()) return put_back.undo(changed.failure(), false);
  if (!changed.value().empty()) {
    const std::string refusal = "还原已取消：还原期间文件 " + some_names(changed.value()) + " 被改动了";
    return put_back.undo(core::fail(refusal), false, refusal + "，目录保持原样；请稍后再试");
  }
  if (auto written = own.run({"read-tree", "-u", "--reset", target.value()}); !written.ok()) {
    return put_back.undo(written.failure(), true);
  }
  // The entries that the write replaced get back the mark the user gave them in the new index,
  // before it takes the old one's place: one that cannot be marked again fails the restore.
  std::vector<std::string> still_tracked;
  for (const auto& file : replaced) {
    if (listing.value().count(file) != 0) still_tracked.push_back(file);
  }
  // Git leaves a skip-worktree file as it stands where the index already held the point's entry.
  std::vector<std::string> skipped_tracked;
  for (const auto& file : skipped_standing) {
    if (listing.value().count(file) != 0) skipped_tracked.push_back(file);
  }
  auto marked = mark_trusted(own, still_tracked, true);
  if (marked.ok() && pending) marked = write_index_bytes(own, skipped_tracked);
  if (!marked.ok()) return put_back.undo(marked.failure(), true);
  if (auto installed = index.install(); !installed.ok()) return put_back.undo(installed.failure(), true);
  // The branch moves to the point last, from the save: a commit made meanwhile stops it.
  if (auto moved = own.run({"update-ref", "-m", "还原到 " + short_id.value(), "HEAD", target.value(), saved});
      !moved.ok()) {
    if (const auto meanwhile = commit_meanwhile(path, saved)) {
      return put_back.undo(core::fail(*meanwhile), true, *meanwhile + "，目录保持原样；请稍后再试");
    }
    return put_back.undo(moved.failure(), true);
  }
  std::vector<std::string> revived;
  {
    const std::set<std::string> taken(to_remove.begin(), to_remove.end());
    std::vector<std::string> left;
    for (const auto& file : added) {
      if (taken.count(file) == 0) left.push_back(file);
    }
    revived = standing_files(top, left);
  }
  // A file added in a backup after the point was backed up already.
  const auto never_backed_up = added_to_head(status.value());
  const std::set<std::string> revived_names(revived.begin(), revived.end());
  std::vector<std::string> revived_backed_up;
  for (const auto& file : added) {
    const auto name = core::lossy_utf8(file);
    if (never_backed_up.count(file) == 0 && revived_names.count(name) != 0) revived_backed_up.push_back(name);
  }
  core::append_log_line("backup_restore: " + path + " -> " + short_id.value() +
                        " (auto-saved=" + saved_hash + ", revived=" + std::to_string(revived.size()) +
                        ")");
  core::Json reply = {{"ok", true},
                      {"restoredTo", short_id.value()},
                      {"revived", revived},
                      {"savedAuto", !saved_hash.empty()},
                      {"savedHash", saved_hash}};
  if (!revived_backed_up.empty()) reply["revivedBackedUp"] = revived_backed_up;
  if (kept.value()) {
    reply["keptIgnored"] = kept.value()->files;
    reply["keptIgnoredDir"] = kept.value()->folder;
    // Which of them are local edits that git was told not to look at.
    std::vector<std::string> kept_hidden;
    for (const auto& file : kept.value()->files) {
      if (unseen.value().count(file) != 0) kept_hidden.push_back(file);
    }
    if (!kept_hidden.empty()) reply["keptHidden"] = kept_hidden;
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
