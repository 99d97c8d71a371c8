#pragma once
// Turning a workspace folder into a backup repository, and listing its pending changes.

#include <string>
#include <string_view>

#include "core/result.h"
#include "shell/command.h"

namespace backup {

/// The ".gitignore" written into a new backup repository that has none.
extern const std::string_view kDefaultGitignore;

/// Makes `folder` a backup repository (branch main, settings, identity when none, ignore file)
/// and commits what is pending; success with the message for the page, failure with git's text
/// or "写入 .gitignore 失败：{error}". An existing repository is left alone. The caller holds the
/// folder's WriterLock.
core::Result<std::string> init_backup_repo(const std::string& folder);

/// Command `backup_init` {path}: "目录不存在：{path}" first, then init_backup_repo and a log line.
shell::CommandReply backup_init_command(const shell::CommandArgs& args,
                                        const shell::CommandContext& context);

/// The PendingList JSON text {"count", "files"} of the folder; the runner's failure text.
core::Result<std::string> backup_pending_blocking(const std::string& folder);

/// Command `backup_pending` {path}.
shell::CommandReply backup_pending_command(const shell::CommandArgs& args,
                                           const shell::CommandContext& context);

}  // namespace backup
