#pragma once
// Backup points: committing every pending change, or only the files ticked on the page.

#include <string>
#include <vector>

#include "backup/backup_command_table.h"
#include "core/result.h"
#include "shell/command.h"

namespace backup {

/// Commits every pending change of the workspace; the CommitResult JSON text, or
/// "此目录还没有开启代码备份" / git's text.
core::Result<std::string> backup_commit_blocking(const std::string& path, const std::string& message);

/// Commits exactly the ticked paths on top of HEAD, whatever else the index holds (then pushes
/// when asked and a push step is given); the SelectedCommitResult JSON text, with "pushError"
/// when the push failed after the commit, or "此目录还没有开启代码备份" / "未勾选任何文件" / git's
/// text.
core::Result<std::string> backup_commit_selected_blocking(const std::string& path,
                                                          const std::vector<std::string>& files,
                                                          const std::string& message, bool push,
                                                          const PushStep& push_step);

/// Command `backup_commit` {path, message}.
shell::CommandReply backup_commit_command(const shell::CommandArgs& args,
                                          const shell::CommandContext& context);

/// Command `backup_commit_selected` {path, files, message, push}, with the push step to use.
shell::CommandReply backup_commit_selected_command(const shell::CommandArgs& args,
                                                   const shell::CommandContext& context,
                                                   const PushStep& push_step);

}  // namespace backup
