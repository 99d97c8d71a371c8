#pragma once
// What a repository's own git configuration makes of a GitHub URL: insteadOf and pushInsteadOf
// rules, or a remote named after the URL, can send a git run to another place than the one
// named on its command line.

#include <string>

#include "backup/git_runner.h"
#include "core/result.h"

namespace github {

/// Which of git's two rewrites of a URL applies: fetch and ls-remote follow insteadOf, a push
/// follows pushInsteadOf first.
enum class RemoteUse { Fetch, Push };

/// The environment of a git run that reads only the repository's own configuration: neither the
/// system's nor the user's files, nor configuration that the program's own environment carries.
backup::GitEnvironment repository_configuration_only();

/// Success when git, with the configuration of the repository at `folder` (the user's own
/// global and system files left out), uses `url` itself for `use`. Otherwise the failure that
/// names the URL git would go to instead and says that nothing was pushed or fetched; git's
/// text when it cannot tell.
core::Status check_url_not_rewritten(const std::string& folder, const std::string& url, RemoteUse use);

}  // namespace github
