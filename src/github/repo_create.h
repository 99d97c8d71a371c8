#pragma once
// Creating a private repository on GitHub for a workspace, pointing "origin" at it and making
// the first push.

#include <optional>
#include <string>

#include "backup/git_runner.h"
#include "core/result.h"

namespace github {

/// What a creation request gave.
struct CreationAnswer {
  std::string full_name;
  bool taken = false;  ///< GitHub said a repository of that name exists already
};

/// Creates the private repository `name` under the organisation, or under the signed-in user
/// without one; success with its full name, also when GitHub says a repository of that name
/// exists already (owner/name then, marked taken). Failure with the text for the page.
core::Result<CreationAnswer> github_create_repo(const std::string& name, const std::optional<std::string>& organisation,
                                                const std::string& token);

/// Points "origin" of `folder` at the RepoRemoteUrl of `full_name`, replacing any earlier URL
/// or adding the remote; git's text on failure.
backup::GitRunResult set_origin_url(const std::string& folder, const std::string& full_name);

/// The two-line text of a first push that failed, for a repository created now or, when
/// `existed`, one that GitHub had already and that was only linked.
std::string first_push_failed_message(const std::string& full_name, const std::string& error, bool existed);

/// What a finished creation made.
struct CreatedRepo {
  std::string repo;    ///< full name
  std::string branch;  ///< the local branch that was pushed
};

/// Creates the repository, points "origin" at it and pushes the current branch; stops at the
/// first failure and undoes nothing (a created repository stays, and so does "origin"). A folder
/// without a commit fails first ("GitHub 仓库未创建：本地仓库还没有任何提交，…"); a taken name
/// fails before "origin" is touched unless check_taken_repo accepts that repository.
core::Result<CreatedRepo> create_and_push(const std::string& folder, const std::string& name,
                                          const std::optional<std::string>& organisation, const std::string& token);

/// The GithubRepoCreated JSON text {"branch", "repo", "url"}.
std::string repo_created_text(const CreatedRepo& created);

}  // namespace github
