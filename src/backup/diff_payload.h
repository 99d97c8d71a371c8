#pragma once
// What the file comparison window loads: an image pair, an oversize notice or a text pair.

#include <string>

#include "backup/listed_name.h"
#include "core/result.h"
#include "shell/command.h"

namespace backup {

/// The DiffPayload of the listed file from `from` to `to` in the workspace at `path`; fails with
/// "目录不存在：{path}", "无效的提交号", for an image whose name holds a NUL with git's runner's
/// refusal, and for text files as the file pair view does.
core::Result<std::string> backup_diff_payload_blocking(const std::string& path,
                                                       const ListedPaths& paths,
                                                       const std::string& from,
                                                       const std::string& to);

/// Command `backup_diff_payload` {path, file, oldFile?, from, to}.
shell::CommandReply backup_diff_payload_command(const shell::CommandArgs& args,
                                                const shell::CommandContext& context);

}  // namespace backup
