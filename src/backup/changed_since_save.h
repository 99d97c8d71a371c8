#pragma once
// The last look of a restore, just before it writes the work tree: every file that the write
// would change must still hold what was kept of it, the automatic save's bytes or the copy made
// first; a file written meanwhile (by another program, the agent) would be lost otherwise.

#include <optional>
#include <string>
#include <vector>

#include "backup/git_runner.h"
#include "backup/ignored_copies.h"
#include "backup/tree_listing.h"
#include "core/result.h"

namespace backup {

/// The files of the work tree at `top` that writing the commit `target_commit`, listed as
/// `target`, with "read-tree -u --reset" from the
/// present index would change, and that hold neither what `saved` (the automatic save, or the
/// clean head) holds for them nor the copy in `kept`, nor already the bytes of `target`: an
/// index entry whose file differs, with `index_at_target` false also a path where the index and
/// `target` differ (an untracked file there included), an entry of `trusted` (whose file git
/// does not look at) that the write reaches, the files below a folder that stands where `target`
/// has a file, and a file that stands where it needs a folder; a submodule's commit is left out.
/// The index is the one `index_env` names. Raw names, sorted; git's text when it cannot tell.
core::Result<std::vector<std::string>> changed_since_save(const std::string& top, const std::string& target_commit,
                                                          const TreeListing& target,
                                                          const TreeListing& saved,
                                                          const std::optional<KeptIgnoredFiles>& kept,
                                                          const std::vector<std::string>& trusted,
                                                          bool index_at_target, const GitEnvironment& index_env);

}  // namespace backup
