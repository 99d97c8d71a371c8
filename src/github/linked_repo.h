#pragma once
// A workspace is linked to GitHub exactly when its remote "origin" is a GitHub remote: these
// read that link from the repository each time.

#include <string>

#include "backup/git_runner.h"

namespace github {

/// The URL of the remote "origin", trimmed; git's failure when there is none.
backup::GitRunResult origin_url(const std::string& folder);

/// The full name of the GitHub repository that "origin" points at; the empty text when the
/// folder has no "origin" or it is no GitHub remote.
std::string linked_repo(const std::string& folder);

/// The current branch ("HEAD" when detached), trimmed; git's failure otherwise.
backup::GitRunResult current_branch(const std::string& folder);

/// The branch that a push or an update uses: read as the branch itself (the ref HEAD points at,
/// without "refs/heads/"), so that a tag of the same name changes nothing; on a detached HEAD what
/// current_branch gives.
backup::GitRunResult pushed_branch(const std::string& folder);

/// True when HEAD names a commit (false in a repository where nothing was committed yet).
bool has_head_commit(const std::string& folder);

/// For a folder linked to GitHub: true when its branch holds a commit that, as far as the
/// repository knows, GitHub has not got: HEAD is not within refs/remotes/origin/{branch}, which
/// every push and update of the program sets (none there: nothing is known to be on GitHub).
/// False without a branch or a commit.
bool has_unpushed_commits(const std::string& folder);

/// The short id of HEAD, trimmed; git's failure otherwise.
backup::GitRunResult short_head(const std::string& folder);

}  // namespace github
