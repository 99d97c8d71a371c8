#include "backup/partial_commit_refusal.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "backup/porcelain.h"
#include "core/paths.h"
#include "core/text.h"

namespace backup {
namespace {

namespace fs = std::filesystem;

/// Whether the repository's own folder holds `name` (a state file, or a rebase's folder).
bool holds(const std::string& git_dir, const char* name) {
  std::error_code error;
  return fs::symlink_status(core::utf8_path(git_dir) / name, error).type() != fs::file_type::not_found;
}

/// The two status columns of an unmerged entry, as git writes them.
bool is_unmerged(std::string_view columns) {
  for (const char* code : {"DD", "AU", "UD", "UA", "DU", "AA", "UU"}) {
    if (columns == code) return true;
  }
  return false;
}

core::Status refused(const std::string& state, const std::string& way_out) {
  return core::fail(state + "，不能只提交勾选的文件：请先在 Git 中" + way_out);
}

}  // namespace

core::Status refuse_partial_commit(const std::string& git_dir, const std::string& status) {
  // In git's order: a merge first, then a pick, which is a rebase's when a rebase is under way.
  if (holds(git_dir, "MERGE_HEAD")) {
    return refused("正在合并分支（git merge 尚未完成）", "完成合并（解决冲突后 git commit）或放弃合并（git merge --abort）");
  }
  if (holds(git_dir, "CHERRY_PICK_HEAD")) {
    if (holds(git_dir, "rebase-merge") || holds(git_dir, "rebase-apply")) {
      return refused("正在变基（git rebase 尚未完成）", "完成（git rebase --continue）或放弃（git rebase --abort）");
    }
    return refused("正在拣选提交（git cherry-pick 尚未完成）", "完成（git cherry-pick --continue）或放弃（git cherry-pick --abort）");
  }
  if (holds(git_dir, "REVERT_HEAD")) {
    return refused("正在撤销提交（git revert 尚未完成）", "完成（git revert --continue）或放弃（git revert --abort）");
  }
  std::string first;
  std::size_t unmerged = 0;
  NulPieces pieces(status);
  while (const auto entry = parse_porcelain_line(pieces)) {
    if (!is_unmerged(entry->columns)) continue;
    if (unmerged++ == 0) first = core::lossy_utf8(std::string(entry->file));
  }
  if (unmerged == 0) return core::ok_status();
  const std::string which = unmerged == 1 ? first : first + " 等 " + std::to_string(unmerged) + " 个文件";
  return core::fail("有文件的冲突尚未解决（" + which + "），不能只提交勾选的文件：请先解决冲突并用 git add 标记后再提交");
}

}  // namespace backup
