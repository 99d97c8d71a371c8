#pragma once
// Files whose bytes the automatic save of a restore cannot hold, and that the restore's write of
// the work tree would overwrite or remove: the files inside a repository of their own within the
// work tree (an embedded repository or a submodule; the save holds only its commit), files that
// a filter attribute stores otherwise than they stand (the save holds the filter's output) and
// edits that git does not see (entries it trusts without looking), where the write would put other
// content or nothing. A restore copies them first, as it does the ignored files at risk, and the
// empty folders of an embedded repository with them, so that the copy is still a repository.

#include <set>
#include <string>
#include <vector>

#include "backup/tree_listing.h"
#include "core/result.h"

namespace backup {

/// What writing the commit listed as `target` into the work tree at `top` would cost.
struct WorkTreeAtRisk {
  std::vector<std::string> unsaved;  ///< files it overwrites or removes that no save holds, in git's order
  std::vector<std::string> folders;  ///< empty folders of embedded repositories that it removes, sorted
  std::vector<std::string> made;     ///< the commit's paths where nothing or a folder stands now, in git's order
};

/// Looks at the work tree (through `look`) against `target`, for a write that also removes the files the
/// index (`index`) tracks and `target` lacks unless the index is set to `target` first
/// (`index_at_target_first`); `unseen` names the files whose edits git does not see. Git's text
/// when a listing fails.
core::Result<WorkTreeAtRisk> work_tree_at_risk(WorkTreeLook& look, const TreeListing& target,
                                               const TreeListing& index, const std::set<std::string>& unseen,
                                               bool index_at_target_first);

}  // namespace backup
