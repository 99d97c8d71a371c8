#pragma once
// The side-by-side text comparison of one file between two points of a workspace.

#include <cstddef>
#include <string>
#include <vector>

#include "backup/listed_name.h"
#include "core/json.h"
#include "core/result.h"
#include "shell/command.h"

namespace backup {

/// Most lines sent for one side of the comparison.
inline constexpr std::size_t kMaxPairLines = 6000;

/// Most bytes read and sent for one side of the comparison (1 MiB), whatever its lines.
inline constexpr std::size_t kMaxPairBytes = 1024 * 1024;

/// The label of the work-tree side.
inline constexpr const char* kWorktreeLabel = "当前工作区";

/// "当前工作区" for exactly "WORKTREE", else git's short name of the revision, else the
/// revision's first 7 characters. Never fails.
std::string short_rev_label(const std::string& folder, const std::string& revision);

/// The FilePairView of the listed file from `from` to `to` ("WORKTREE" for the disk) as its JSON
/// text, or its binary form when the work-tree file holds a zero byte in its first 8192 bytes (and
/// nothing converts it for git) or git's diff calls the file binary. The lines are the texts git
/// compared (its filters, working-tree encoding and textconv applied), the new side being the old
/// one with git's hunks applied; a side where the point holds no file (a folder, a submodule) has
/// no lines and is "missing"; a mode, a submodule's commits and hunks that change line ends only
/// are named. Nothing of the repository is written. Fails with "此目录还没有开启代码备份", "无效的提交号", git's error text, or
/// "该文件经由指向工作区之外的链接，不予读取：{file}" for a work-tree file beyond such a link.
core::Result<std::string> file_pair_view(const std::string& folder, const ListedPaths& paths,
                                         const std::string& from, const std::string& to);

/// As file_pair_view, with the name already resolved: `from` is read at the committed path,
/// `to` (or the disk) at the work-tree path.
core::Result<std::string> listed_file_pair_view(const ListedFile& listed, const std::string& file,
                                                const std::string& from, const std::string& to);

/// The comparison for `path`; "目录不存在：{path}" when it is no folder, else as file_pair_view.
core::Result<std::string> backup_file_pair_diff_blocking(const std::string& path,
                                                         const ListedPaths& paths,
                                                         const std::string& from,
                                                         const std::string& to);

/// Command `backup_file_pair_diff` {path, file, oldFile?, from, to}.
shell::CommandReply backup_file_pair_diff_command(const shell::CommandArgs& args,
                                                  const shell::CommandContext& context);

}  // namespace backup
