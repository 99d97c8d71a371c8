#pragma once
// Where a repository lies: the top of its work tree and its own folder (".git").

#include <string>

#include "core/result.h"

namespace backup {

/// The top of a work tree and the repository's own folder, as git names them (raw bytes).
struct RepositoryFolders {
  std::string top;
  std::string git_dir;
};

/// The folders of the repository that `folder` lies in; git's text when it is none.
core::Result<RepositoryFolders> repository_folders(const std::string& folder);

/// Refuses a repository whose own folder lies inside its work tree other than as ".git" at the
/// top (as "git init --separate-git-dir" into the work tree makes it): a backup would commit that
/// folder, its index and lock files, as files, and a restore would write them back.
core::Status refuse_inner_git_folder(const RepositoryFolders& folders);

}  // namespace backup
