#pragma once
// Index entries that git trusts without looking at their files: marked assume-unchanged, or
// written while core.ignoreStat is set, which marks them the same way; and entries marked
// skip-worktree (a local edit that the user keeps out of git's sight). An edit of such a file is
// invisible to "add -A", the status and "diff-files", so no save holds it; a restore finds these
// edits itself, copies them first, never lets git see one, and leaves the marks as the user set
// them.

#include <set>
#include <string>
#include <vector>

#include "backup/own_git_runs.h"
#include "backup/tree_listing.h"
#include "core/result.h"

namespace backup {

/// The index as "ls-files -s" lists it, and which of its entries git trusts without looking.
struct IndexListing {
  TreeListing entries;               ///< mode and object id by path from the top (raw bytes)
  std::vector<std::string> trusted;  ///< paths of the trusted entries, in git's order
  std::vector<std::string> skipped;  ///< paths of the skip-worktree entries, in git's order
};

/// The index of the repository at `top` (the one `index_env` names, when it names one), in one
/// git run; git's text when it cannot list it.
core::Result<IndexListing> list_index(const std::string& top, const GitEnvironment& index_env = {});

/// Of the entries `files` of the index, those whose file (under `top`) holds other than the
/// index: another content as git would store it, another link, or another kind of file. A file
/// that is gone or a folder in its place holds no edit. Git's text when it cannot tell.
core::Result<std::set<std::string>> unseen_edits(WorkTreeLook& look, const IndexListing& index,
                                                 const std::vector<std::string>& files);

/// Puts the index's bytes into the files of the entries `files` and takes their stat data, their
/// marks and bits left as they are (skip-worktree entries among them), in one git run: git can
/// replace them then, and sees no edit in them. Nothing when there are none.
core::Status write_index_bytes(const OwnGitRuns& git, const std::vector<std::string>& files);

/// Marks the index entries `files` (paths from the top of `git`'s folder) as trusted without
/// looking, or (`trusted` false) no longer, in one git run; nothing when there are none.
core::Status mark_trusted(const OwnGitRuns& git, const std::vector<std::string>& files, bool trusted);

/// Marks the index entries `files` as skipping the work tree, in one git run; nothing when there
/// are none.
core::Status mark_skip_worktree(const OwnGitRuns& git, const std::vector<std::string>& files);

}  // namespace backup
