#pragma once
// Sign-in by a pasted token, sign-out, the signed-in state with a workspace's linked
// repository, and the signed-in user's organisations.

#include "shell/command.h"

namespace github {

/// Command `backup_github_connect` {token}: checks the trimmed token against GitHub and stores
/// it with the login; the GithubConnectResult JSON text.
shell::CommandReply backup_github_connect_command(const shell::CommandArgs& args,
                                                  const shell::CommandContext& context);

/// Command `backup_github_disconnect` {}: forgets token and login on this machine; never fails.
shell::CommandReply backup_github_disconnect_command(const shell::CommandArgs& args,
                                                     const shell::CommandContext& context);

/// Command `backup_github_status` {path}: the GithubStatus JSON text {branch, connected,
/// credentialStore (the store that holds the token, as this system calls it), login, repo};
/// never fails.
shell::CommandReply backup_github_status_command(const shell::CommandArgs& args,
                                                 const shell::CommandContext& context);

/// Command `backup_github_orgs` {}: the GithubOrgList JSON text.
shell::CommandReply backup_github_orgs_command(const shell::CommandArgs& args,
                                               const shell::CommandContext& context);

}  // namespace github
