#include "backup/restore_put_back.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "backup/git_runner.h"
#include "backup/history.h"
#include "backup/trusted_entries.h"
#include "core/paths.h"
#include "core/text.h"

namespace backup {
namespace fs = std::filesystem;
namespace {

// The copies of `kept`, without those of `hidden` (or only those, with `only_hidden`).
KeptIgnoredFiles copies_of(const KeptIgnoredFiles& kept, const std::vector<std::string>& hidden, bool only_hidden) {
  const std::set<std::string> edits(hidden.begin(), hidden.end());
  KeptIgnoredFiles part{{}, only_hidden ? std::vector<std::string>() : kept.folders, kept.folder};
  for (const auto& file : kept.files) {
    if ((edits.count(file) != 0) == only_hidden) part.files.push_back(file);
  }
  return part;
}

core::Status passed(const GitRunResult& run) { return run.ok() ? core::ok_status() : core::Status(run.failure()); }

// Removes what the write made where nothing or a folder stood, then writes the files that differ
// from the save through the new index, set to the save: a refreshed index tells which, so a file
// that still holds the save's bytes is left alone (also one that no write can replace), and the
// entries outside a sparse checkout, marked again, stay unwritten; the skip-worktree entries the
// write reached are written by name. The copies go back but for the hidden edits.
core::Status work_tree_at_save(const RestorePutBack& restore) {
  const fs::path base = core::utf8_path(restore.top);
  for (const auto& file : restore.made) {
    std::error_code error;
    const fs::path at = base / core::utf8_path(file);
    const auto type = file_type_at(restore.top, file);
    if (type == fs::file_type::not_found || type == fs::file_type::directory) continue;
    fs::remove(at, error);
    // Folders made for it go too, once empty.
    for (auto folder = at.parent_path(); !error && folder != base; folder = folder.parent_path()) {
      if (!fs::remove(folder, error)) break;
    }
  }
  core::Status written = restore.index.installed() ? restore.index.renew() : core::ok_status();
  // The index alone: git compares no file with the entries it replaces, which a failed write may
  // have left in any state.
  if (written.ok()) written = passed(restore.git.run({"read-tree", "--reset", "-i", restore.saved}));
  if (written.ok()) written = mark_skip_worktree(restore.git, restore.unwritten);
  if (written.ok()) {
    (void)restore.git.run({"update-index", "-q", "--refresh"});  // answers 1 while files differ
    written = passed(restore.git.run({"checkout-index", "-a", "-f", "-u"}));
  }
  if (written.ok()) written = write_index_bytes(restore.git, restore.skipped);
  // The copies go back also when a file of the save could not be written.
  const auto copied =
      restore.kept ? put_copies_back(copies_of(*restore.kept, restore.hidden, false), restore.top) : core::ok_status();
  if (!written.ok()) return written.failure();
  return copied;
}

}  // namespace

void drop_copies(const std::optional<KeptIgnoredFiles>& kept) {
  if (!kept) return;
  std::error_code error;
  fs::remove_all(core::utf8_path(kept->folder), error);
}

core::Failure RestorePutBack::undo(const core::Failure& reason, bool written, const std::string& when_clean) {
  const auto undone = written ? work_tree_at_save(*this) : core::ok_status();
  // The index as it was holds every mark: a hidden edit goes back into its file only under it.
  const auto indexed = index.installed() ? index.put_back() : core::ok_status();
  const auto edits_back = indexed.ok() && kept && !hidden.empty()
                              ? put_copies_back(copies_of(*kept, hidden, true), top)
                              : core::ok_status();
  const auto moved = saved == head ? GitRunResult(std::string())
                                   : git.run({"update-ref", "-m", "还原未完成，回到原处", "HEAD", head, saved});
  if (undone.ok() && indexed.ok() && edits_back.ok() && moved.ok()) {
    if (ref_made) (void)git.run({"update-ref", "-d", std::string(kBeforeRestoreRefs) + "/" + saved, saved});
    drop_copies(kept);
    return core::fail(when_clean.empty() ? reason.message + kFolderAsItWas : when_clean);
  }
  const auto saved_short = git.run({"rev-parse", "--short", saved});
  std::string where = "还原前的内容在提交 " +
                      (saved_short.ok() ? std::string(core::trim(saved_short.value())) : saved) + " 中";
  if (kept) where += "，另存的副本在 " + kept->folder;
  const std::string why = !undone.ok()       ? undone.error()
                          : !indexed.ok()    ? indexed.error()
                          : !edits_back.ok() ? edits_back.error()
                                             : moved.error();
  return core::fail(reason.message + "（且未能恢复到还原之前：" + why + "；" + where + "）");
}

}  // namespace backup
