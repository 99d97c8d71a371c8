#pragma once
// Sync: commit whatever is pending and push the current branch to the linked repository.

#include "shell/command.h"

namespace github {

/// Command `backup_github_sync` {path, message?}: the GithubSyncResult JSON text.
shell::CommandReply backup_github_sync_command(const shell::CommandArgs& args, const shell::CommandContext& context);

}  // namespace github
