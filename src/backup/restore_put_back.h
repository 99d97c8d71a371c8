#pragma once
// The way back of a restore that fails once its automatic save is on the branch: the folder as
// the save holds it, the copies made first in their places, and the branch where it was.

#include <optional>
#include <string>
#include <vector>

#include "backup/ignored_copies.h"
#include "backup/own_git_runs.h"
#include "core/result.h"

namespace backup {

/// One restore's way back: its branch moved from `head` onto its automatic save `saved` (or,
/// with nothing pending, stayed at `head`, which is `saved` then), its copies are `kept`, `made`
/// names the paths of the point where nothing or a folder stood before it wrote, `trusted` the
/// entries that git trusted without looking and whose mark the index's change may drop,
/// `skipped` the skip-worktree entries that the write reaches (git never writes them back), and
/// `hidden` the files whose edit git does not see and that no longer hold it (their copies go
/// back only once the marks are set, so git never sees such an edit).
struct RestorePutBack {
  const OwnGitRuns& git;
  const std::string& top;
  const std::string& head;
  const std::string& saved;
  const std::optional<KeptIgnoredFiles>& kept;
  const std::vector<std::string>& made;
  const std::vector<std::string>& trusted;
  const std::vector<std::string>& skipped;
  const std::vector<std::string>& hidden;

  /// Undoes the restore and answers `failure`: the index as the save holds it, with the marks of
  /// `trusted`, and, when the work tree may have been written (`written`), the work tree too;
  /// then the hidden edits back in their files, the branch back from the save to the head by a
  /// compare-and-swap, and the automatic save out of the history, since all it holds is back in
  /// the folder. When undoing fails as well, the text says where the work is.
  core::Failure undo(const core::Failure& failure, bool written) const;
};

}  // namespace backup
