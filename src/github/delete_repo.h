#pragma once
// Deleting a repository on GitHub: a workspace's linked one (then unlinking the workspace), or
// one given by its full name.

#include "shell/command.h"

namespace github {

/// Command `backup_github_delete_repo` {path}: deletes the linked repository and removes
/// "origin"; the GithubDeleteResult JSON text.
shell::CommandReply backup_github_delete_repo_command(const shell::CommandArgs& args,
                                                      const shell::CommandContext& context);

/// Command `backup_github_delete_repo_name` {repo}: deletes the repository of that full name,
/// touching no workspace; the GithubDeleteResult JSON text.
shell::CommandReply backup_github_delete_repo_name_command(const shell::CommandArgs& args,
                                                           const shell::CommandContext& context);

}  // namespace github
