#pragma once
// Web pages opened in the user's default browser: a linked repository's or one commit's page,
// and any http or https address a page gives.

#include <string>

#include "core/result.h"
#include "shell/command.h"

namespace github {

/// Command `backup_github_open` {path, hash}: opens the repository page (blank hash) or the
/// commit's page; replies nothing.
shell::CommandReply backup_github_open_command(const shell::CommandArgs& args, const shell::CommandContext& context);

/// Command `open_url` {url}: opens a URL that begins with "https://" or "http://"; replies
/// nothing.
shell::CommandReply open_url_command(const shell::CommandArgs& args, const shell::CommandContext& context);

}  // namespace github
