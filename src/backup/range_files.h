#pragma once
// The list of files that differ between two backup points, or the last one and the disk.

#include <string>

#include "core/result.h"
#include "shell/command.h"

namespace backup {

/// The RangeFileList from `from` to `to` ("WORKTREE": "HEAD" against the disk, untracked files
/// added as "A"); fails with "此目录还没有开启代码备份", "无效的提交号" or git's error text.
core::Result<std::string> backup_range_files_blocking(const std::string& path,
                                                      const std::string& from,
                                                      const std::string& to);

/// Command `backup_range_files` {path, from, to}.
shell::CommandReply backup_range_files_command(const shell::CommandArgs& args,
                                               const shell::CommandContext& context);

}  // namespace backup
