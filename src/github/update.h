#pragma once
// Update: fetch from "origin" and fast-forward when the local branch has nothing of its own.

#include "shell/command.h"

namespace github {

/// Command `backup_update` {path}: the BackupUpdateResult JSON text.
shell::CommandReply backup_update_command(const shell::CommandArgs& args, const shell::CommandContext& context);

}  // namespace github
