#pragma once
// Pushing a branch to its GitHub repository with the stored token, and fetching with it.

#include <optional>
#include <string>
#include <vector>

#include "backup/git_runner.h"
#include "core/result.h"
#include "github/url_rewrites.h"

namespace github {

/// The environment that hands the token to git for one run to `url`: no credential programs,
/// the header "Authorization: Basic base64(x-access-token:{token})" under the key scoped to
/// GitHub's web host (git matches it after any URL rewrite, so no other host gets it), no
/// redirect followed (under the key of `url` itself, which no configuration file outranks),
/// and no terminal prompt. The token is never on a command line and never in a file.
backup::GitEnvironment push_credentials_environment(const std::string& url, const std::string& token);

/// Runs the network git command `args`, which goes to `url` for `use`, in `folder` through the
/// proxy fallback, with the token's environment when a token is given. Refuses first, with
/// nothing sent: a token with a control character; a repository configuration that sends `url`
/// elsewhere; with a token, one that sets where git's connection goes or whom it trusts
/// (check_network_settings_kept). Every failure text has the token, in each of its forms,
/// replaced by "***".
backup::GitRunResult github_network_git(const std::string& folder, const std::string& url, RemoteUse use,
                                        const std::vector<std::string>& args, const std::optional<std::string>& token);

/// Pushes `branch` of `folder` to the RepoRemoteUrl of `full_name` (the repository that "origin"
/// links) by the full refspec refs/heads/{branch}:refs/heads/{branch} ("-u", so the token-free
/// URL becomes its upstream) with the token, as github_network_git runs it; once it went
/// through, the commit sent is recorded as refs/remotes/origin/{branch}, as git's own push to
/// "origin" records it. Failure with git's text or the rewrite's.
core::Status github_push(const std::string& folder, const std::string& branch, const std::string& full_name,
                         const std::string& token);

}  // namespace github
