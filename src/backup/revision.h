#pragma once
// Revisions as the backup commands take them from the page.

#include <string>
#include <string_view>

#include "core/result.h"

namespace backup {

/// The pseudo-revision that stands for the work tree on disk; compared case-sensitively.
inline constexpr std::string_view kWorktree = "WORKTREE";

/// The text trimmed when it is non-empty and only ASCII letters and digits; else the failure
/// "无效的提交号". So no revision can carry git options, ranges or path parts.
core::Result<std::string> validate_commit_id(std::string_view text);

}  // namespace backup
