#pragma once
// Bringing a workspace back to an earlier backup point without losing the work since.

#include <string>

#include "core/result.h"
#include "shell/command.h"

namespace backup {

/// Finishes an interrupted restore first (fails with git's text when its files stay out); then
/// copies the ignored files that the reset would overwrite, saves pending work as an automatic
/// commit (the branch moves only with the reset), records the files added since, resets to the
/// commit `hash` names now (dropping the record when git refuses), writes those files back and
/// drops the record; the RestoreResult JSON text (with "keptIgnored" and "keptIgnoredDir" when
/// copies were made), or "此目录还没有开启代码备份" / "无效的提交号" / "{id} 不是有效的备份点" /
/// "还原已取消：..." / git's text, or "还原已完成，但有 {n} 个新文件未能放回工作区（...）：..."
/// when files could not be written back (the record keeps them). Runs under the repository's
/// WriterLock.
core::Result<std::string> backup_restore_blocking(const std::string& path, const std::string& hash);

/// Command `backup_restore` {path, hash}.
shell::CommandReply backup_restore_command(const shell::CommandArgs& args,
                                           const shell::CommandContext& context);

}  // namespace backup
