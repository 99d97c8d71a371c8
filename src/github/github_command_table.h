#pragma once
// The GitHub sync's rows of the command table, and its push step for a selected commit.

#include "backup/backup_command_table.h"
#include "shell/command.h"

namespace github {

/// Every GitHub command (and `open_url`) as {name, function} rows.
shell::CommandTable github_command_rows();

/// The push after a selected commit: for a GitHub "origin", the stored token, the current branch
/// and github_push; success with the full name pushed to, the empty text for a remote that is no
/// GitHub repository; failure with the token's, git's or the push's text.
backup::PushStep github_push_step();

}  // namespace github
