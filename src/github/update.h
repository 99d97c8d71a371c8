#pragma once
// Update: fetch from "origin" and fast-forward when the local branch has nothing of its own.

#include <string>

#include "backup/git_runner.h"
#include "shell/command.h"

namespace github {

/// The extra environment of the fetch from `origin_url`: the stored token as for a push when
/// one is stored and the remote is an HTTPS GitHub remote (a private repository made by this
/// program needs it), else nothing (git's own credential handling).
backup::GitEnvironment fetch_environment(const std::string& origin_url, std::string* token);

/// Command `backup_update` {path}: the BackupUpdateResult JSON text.
shell::CommandReply backup_update_command(const shell::CommandArgs& args, const shell::CommandContext& context);

}  // namespace github
