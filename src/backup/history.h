#pragma once
// The backup history: the newest commits of a workspace with their line-count totals.

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "shell/command.h"

namespace backup {

/// The arguments of the history query: at most 200 commits, each its five header fields (hash,
/// short hash, date, author, subject) and its numstat entries, every one ended by a zero byte
/// ("-z"), so no message text can split or forge a record.
std::vector<std::string> history_query_args();

/// The history query's output as the JSON list of LogEntry objects, in output order. Records
/// without a hash are skipped; unreadable counts add 0. Never fails.
core::Json parse_history_output(std::string_view output);

/// Where a restore keeps the commit it leaves (its automatic save, or the head it moved from),
/// one ref per commit under this prefix.
inline constexpr const char* kBeforeRestoreRefs = "refs/backup/before-restore";

/// The history of the workspace at `path` as compact JSON text: the branch's commits and those
/// that only the refs of kBeforeRestoreRefs hold (marked "offBranch"), at most 200, newest
/// first; "此目录还没有开启代码备份" when it is no git work tree, else git's error text when
/// the query fails.
core::Result<std::string> backup_log_blocking(const std::string& path);

/// Command `backup_log` {path}.
shell::CommandReply backup_log_command(const shell::CommandArgs& args,
                                       const shell::CommandContext& context);

}  // namespace backup
