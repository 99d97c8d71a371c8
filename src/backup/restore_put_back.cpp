#include "backup/restore_put_back.h"

#include <filesystem>
#include <system_error>

#include "backup/git_runner.h"
#include "core/paths.h"
#include "core/text.h"

namespace backup {
namespace fs = std::filesystem;
namespace {

core::Status index_at(const std::string& path, const std::string& commit) {
  if (auto indexed = run_git(path, {"read-tree", "--reset", commit}); !indexed.ok()) return indexed.failure();
  return core::ok_status();
}

// Removes what the write made where nothing stood, then writes the files that differ from the
// save: a refreshed index tells which, so a file that still holds the save's bytes is left alone
// (also one that no write can replace).
core::Status work_tree_at(const RestorePutBack& restore) {
  const fs::path base = core::utf8_path(restore.top);
  for (const auto& file : restore.absent) {
    std::error_code error;
    const fs::path at = base / core::utf8_path(file);
    if (fs::symlink_status(at, error).type() == fs::file_type::not_found) continue;
    fs::remove(at, error);
    // Folders made for it go too, once empty.
    for (auto folder = at.parent_path(); !error && folder != base; folder = folder.parent_path()) {
      if (!fs::remove(folder, error)) break;
    }
  }
  if (auto indexed = index_at(restore.path, restore.saved); !indexed.ok()) return indexed;
  (void)run_git(restore.path, {"update-index", "-q", "--refresh"});  // answers 1 while files differ
  if (auto written = run_git(restore.path, {"checkout-index", "-a", "-f", "-u"}); !written.ok()) {
    return written.failure();
  }
  if (restore.kept) return put_copies_back(*restore.kept, restore.top);
  return core::ok_status();
}

}  // namespace

core::Failure RestorePutBack::undo(const core::Failure& failure, bool written) const {
  const auto undone = written ? work_tree_at(*this) : index_at(path, saved);
  const auto moved = run_git(path, {"update-ref", "-m", "还原未完成，回到原处", "HEAD", head, target});
  if (undone.ok() && moved.ok()) return failure;
  const auto saved_short = run_git(path, {"rev-parse", "--short", saved});
  std::string where = "还原前的内容在提交 " +
                      (saved_short.ok() ? std::string(core::trim(saved_short.value())) : saved) + " 中";
  if (kept) where += "，另存的副本在 " + kept->folder;
  return core::fail(failure.message + "（且未能恢复到还原之前：" + (undone.ok() ? moved.error() : undone.error()) +
                    "；" + where + "）");
}

}  // namespace backup
