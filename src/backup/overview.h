#pragma once
// The backup page's overview of every workspace, and opening a workspace folder.

#include <string>

#include "shell/command.h"

namespace backup {

/// The BackupOverview JSON text {"gitOk", "gitVersion", "workspaces"}, with "gitAdvice" (what to
/// do, in this system's words) when git is missing; never fails.
std::string backup_overview_blocking();

/// Command `backup_overview` {}.
shell::CommandReply backup_overview_command(const shell::CommandArgs& args,
                                            const shell::CommandContext& context);

/// Command `open_folder` {path}: opens the folder in the file manager; "目录不存在：{path}" when
/// it is no directory, folder_opener_failure_prefix() + the opener's failure text when the opener
/// cannot start or soon fails ("打开资源管理器失败：…" on Windows, "无法打开文件夹：xdg-open …" on
/// Linux).
shell::CommandReply open_folder_command(const shell::CommandArgs& args,
                                        const shell::CommandContext& context);

}  // namespace backup
