#pragma once
// The way back of a restore that fails once it has begun to change things: the folder as the
// automatic save holds it, the copies made first in their places, the index as it was before the
// restore with every mark and bit, the branch where it was and no ref of the restore's own left.

#include <optional>
#include <string>
#include <vector>

#include "backup/ignored_copies.h"
#include "backup/index_lock.h"
#include "backup/own_git_runs.h"
#include "core/result.h"

namespace backup {

/// What a failed restore says once its way back is clean: that the folder is as it was.
inline constexpr const char* kFolderAsItWas = "（还原未完成，目录保持原样）";

/// One restore's way back: `git` runs on the new index of `index` (the lock the restore holds),
/// the branch moved from `head` onto its automatic save `saved` (or, with nothing pending,
/// stayed at `head`, which is `saved` then), its copies are `kept`, `made` names the paths of the
/// point where nothing or a folder stood before it wrote, `skipped` the skip-worktree entries
/// that the write reaches and whose files stood (git never writes them back), `unwritten` the
/// skip-worktree entries whose files stood nowhere (a sparse checkout's), and `hidden` the
/// files whose edit git does not see and that no longer hold it (their copies go back only once
/// the index with its marks is back, so git never sees such an edit). `ref_made` is set once the
/// restore's ref to `saved` is its own.
struct RestorePutBack {
  const OwnGitRuns& git;
  IndexLock& index;
  const std::string& top;
  const std::string& head;
  const std::string& saved;
  const std::optional<KeptIgnoredFiles>& kept;
  const std::vector<std::string>& made;
  const std::vector<std::string>& skipped;
  const std::vector<std::string>& unwritten;
  const std::vector<std::string>& hidden;
  bool ref_made = false;

  /// Undoes the restore after `reason`: when the work tree may have been written (`written`),
  /// the files of the save and the copies go back; then the index as it was, the hidden edits
  /// into their files, the branch back from the save to the head by a compare-and-swap, and the
  /// restore's ref and copies go, since all they hold is back in the folder. The text is
  /// `when_clean` then (the reason followed by kFolderAsItWas when empty); when undoing fails
  /// as well, the reason followed by what failed and where the work is.
  core::Failure undo(const core::Failure& reason, bool written, const std::string& when_clean = {});
};

/// Removes the folder of the copies `kept` once nothing of them is needed; nothing without one.
void drop_copies(const std::optional<KeptIgnoredFiles>& kept);

}  // namespace backup
