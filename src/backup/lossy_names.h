#pragma once
// A name that is not valid UTF-8 reaches a page as its lossy text (each invalid sequence a
// U+FFFD) and comes back so: the comparisons find the path git holds that the text stands for.

#include <string>
#include <vector>

#include "backup/listed_name.h"
#include "core/result.h"

namespace backup {

/// The paths with each one that holds U+FFFD replaced by the one path of git's, at the
/// revisions given ("WORKTREE": the index and the work tree's files), whose lossy text it is and
/// which is not valid UTF-8; a path that no such path of git's matches stays as it is. Fails with
/// "文件名不是有效的 UTF-8，且不止一个文件与之相符：{name}" when more than one does.
core::Result<ListedPaths> resolve_lossy_names(const std::string& top, const ListedPaths& paths,
                                              const std::vector<std::string>& revisions);

}  // namespace backup
