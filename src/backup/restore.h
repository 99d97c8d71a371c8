#pragma once
// Bringing a workspace back to an earlier backup point without losing the work since.

#include <string>

#include "core/result.h"
#include "shell/command.h"

namespace backup {

/// Copies the ignored files that the reset would overwrite, saves pending work as an automatic
/// commit (the branch moves only with the reset), sets the index to the commit `hash` names now
/// and resets to it, so that the files added since stay in the folder, untracked; the
/// RestoreResult JSON text (with "keptIgnored" and "keptIgnoredDir" when copies were made), or
/// "此目录还没有开启代码备份" / "无效的提交号" / "{id} 不是有效的备份点" / "还原已取消：..." /
/// git's text (after a failed reset the index holds the automatic save again). Runs under the
/// repository's WriterLock.
core::Result<std::string> backup_restore_blocking(const std::string& path, const std::string& hash);

/// Command `backup_restore` {path, hash}.
shell::CommandReply backup_restore_command(const shell::CommandArgs& args,
                                           const shell::CommandContext& context);

}  // namespace backup
