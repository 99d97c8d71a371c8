#pragma once
// The way back of a restore that fails once the branch has moved: the folder as the automatic
// save holds it, the copies made first in their places, and the branch where it was.

#include <optional>
#include <string>
#include <vector>

#include "backup/ignored_copies.h"
#include "core/result.h"

namespace backup {

/// One restore's way back: its branch moved from `head` to `target`, its automatic save (or the
/// clean `head` itself) is `saved`, its copies `kept`, and `absent` names the target's paths where
/// nothing stood before it wrote.
struct RestorePutBack {
  const std::string& path;
  const std::string& top;
  const std::string& head;
  const std::string& target;
  const std::string& saved;
  const std::optional<KeptIgnoredFiles>& kept;
  const std::vector<std::string>& absent;

  /// Undoes the restore and answers `failure`: the index as the save holds it and, when the work
  /// tree may have been written (`written`), the work tree too; then the branch back by the same
  /// compare-and-swap. When undoing fails as well, the text says where the work is.
  core::Failure undo(const core::Failure& failure, bool written) const;
};

}  // namespace backup
