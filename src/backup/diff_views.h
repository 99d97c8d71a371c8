#pragma once
// Unified diff views of one file: against the last backup point, or over a range.

#include <string>

#include "backup/listed_name.h"
#include "core/result.h"
#include "shell/command.h"

namespace backup {

/// The FileDiffResult of the listed file on disk against "HEAD", or of an untracked file shown
/// as wholly new; fails with "此目录还没有开启代码备份", "读取文件失败：…" or git's error text.
core::Result<std::string> backup_file_diff_blocking(const std::string& path, const ListedPaths& paths);

/// The RangeFileDiff of the listed file from `from` to `to` ("WORKTREE": "HEAD" against the
/// disk); fails with "此目录还没有开启代码备份", "无效的提交号" or git's error text.
core::Result<std::string> backup_range_file_diff_blocking(const std::string& path,
                                                          const std::string& from,
                                                          const std::string& to,
                                                          const ListedPaths& paths);

/// Command `backup_file_diff` {path, file, oldFile?}.
shell::CommandReply backup_file_diff_command(const shell::CommandArgs& args,
                                             const shell::CommandContext& context);

/// Command `backup_range_file_diff` {path, from, to, file, oldFile?}.
shell::CommandReply backup_range_file_diff_command(const shell::CommandArgs& args,
                                                   const shell::CommandContext& context);

}  // namespace backup
