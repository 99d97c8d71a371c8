#pragma once
// The commands that link a workspace to a new GitHub repository, and the map of every link.

#include "shell/command.h"

namespace github {

/// Command `backup_github_create_repo` {path, repoName, org?}: creation for a folder that is a
/// backup repository already; the GithubRepoCreated JSON text.
shell::CommandReply backup_github_create_repo_command(const shell::CommandArgs& args,
                                                      const shell::CommandContext& context);

/// Command `backup_github_link` {path}: backup on, repository created, first push, unless the
/// workspace is linked already; the GithubLinkResult JSON text.
shell::CommandReply backup_github_link_command(const shell::CommandArgs& args, const shell::CommandContext& context);

/// Command `backup_github_workspace_setup` {path}: the same without the already-linked test; the
/// GithubRepoCreated JSON text.
shell::CommandReply backup_github_workspace_setup_command(const shell::CommandArgs& args,
                                                          const shell::CommandContext& context);

/// Command `backup_github_links` {}: {"links": {folder: full name}} of the listed workspaces;
/// never fails.
shell::CommandReply backup_github_links_command(const shell::CommandArgs& args, const shell::CommandContext& context);

}  // namespace github
