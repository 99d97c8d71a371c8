#pragma once
// The files one backup point changed, each with its change code and line counts.

#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "shell/command.h"

namespace backup {

/// The "-z" name-status and numstat outputs of one commit joined into the JSON list of
/// CommitFileEntry objects, in first-seen order of their paths (a later entry of the same paths
/// replaces the earlier one in its place). Never fails.
core::Json join_commit_files(std::string_view name_status_output, std::string_view numstat_output);

/// The changed files of commit `hash` in the workspace at `path` as compact JSON text; fails
/// with "此目录还没有开启代码备份", "无效的提交号" or git's error text.
core::Result<std::string> backup_commit_files_blocking(const std::string& path,
                                                       const std::string& hash);

/// Command `backup_commit_files` {path, hash}.
shell::CommandReply backup_commit_files_command(const shell::CommandArgs& args,
                                                const shell::CommandContext& context);

}  // namespace backup
