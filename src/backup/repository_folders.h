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

}  // namespace backup
