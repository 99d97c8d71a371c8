#pragma once
// Pushing a branch to its GitHub repository with the stored token, and fetching with it.

#include <string>

#include "backup/git_runner.h"
#include "core/result.h"

namespace github {

/// The environment that hands the token to git for one run: no credential programs, the
/// header "Authorization: Basic base64(x-access-token:{token})", and no terminal prompt. The
/// token is never on a command line and never in a file.
backup::GitEnvironment push_credentials_environment(const std::string& token);

/// Pushes `branch` of `folder` to the RepoRemoteUrl of `full_name` ("-u", so the token-free
/// URL becomes its upstream) with the token in the environment, through the proxy fallback.
/// Failure with git's text, every occurrence of the token replaced by "***".
core::Status github_push(const std::string& folder, const std::string& branch, const std::string& full_name,
                         const std::string& token);

}  // namespace github
