#pragma once
// Ignored files that a hard reset to a backup point would overwrite or remove: the point tracks
// them (or a file or folder where they lie) with other content. Git counts ignored files as
// expendable, so before a restore they are copied to a place of the repository's own.

#include <string>
#include <vector>

#include "backup/git_runner.h"
#include "backup/tree_listing.h"
#include "core/result.h"

namespace backup {

/// Where the copies of one restore went.
struct KeptIgnoredFiles {
  std::vector<std::string> files;    ///< paths from the top of the work tree, in git's order
  std::vector<std::string> folders;  ///< empty folders kept with them (a repository's own), paths from the top
  std::string folder;                ///< the folder holding them under the same paths
};

/// The ignored files of the work tree at `top` that a reset to the commit listed as `target` would
/// overwrite with other content or remove, in git's order, as the index that `index_env` names
/// tells what is tracked; git's error text when a listing fails.
core::Result<std::vector<std::string>> ignored_files_at_risk(const std::string& top, const TreeListing& target,
                                                             const GitEnvironment& index_env = {});

/// Copies `files` (paths under `top`, links as links, no link in their folders followed; one that
/// is gone meanwhile is left out) and makes the folders `folders` into a new folder under
/// "pellmar-kept" in the repository's own folder `git_dir`, named after the time and `label`. On
/// failure nothing stays behind and the text is the system's.
core::Result<KeptIgnoredFiles> keep_copies(const std::string& top, const std::string& git_dir,
                                           const std::vector<std::string>& files,
                                           const std::vector<std::string>& folders, const std::string& label);

/// Makes the folders of `kept` and copies its files back to their places under `top`, over
/// whatever stands there, also where a folder of theirs stood (a link there is replaced, never
/// followed): a restore that could not finish gives them back. The system's text when one cannot
/// be put back.
core::Status put_copies_back(const KeptIgnoredFiles& kept, const std::string& top);

}  // namespace backup
