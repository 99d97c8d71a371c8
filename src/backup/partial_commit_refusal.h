#pragma once
// Where git refuses a commit of only some paths, the selected commit refuses too, in its own
// words and before it changes anything: a merge, cherry-pick or revert under way would lose its
// state (and a merge its second parent), and an unmerged entry would be committed with its
// conflict markers. The whole-workspace commit stays as it is: it concludes such a state as
// "git commit -a" does.

#include <string>

#include "core/result.h"

namespace backup {

/// Success, or the refusal while the repository whose own folder is `git_dir` has a merge, a
/// cherry-pick (a rebase's included) or a revert under way, or while its index holds unmerged
/// entries as `status` ("status --porcelain -z") lists them, naming the first of them.
core::Status refuse_partial_commit(const std::string& git_dir, const std::string& status);

}  // namespace backup
