#pragma once
// Bringing a workspace back to an earlier backup point without losing the work since.

#include <string>

#include "core/result.h"
#include "shell/command.h"

namespace backup {

/// Holds git's lock on the index throughout and builds every change of it in a new index, which
/// takes the old one's place in one rename once it holds every mark and bit; copies what the
/// write would overwrite and no save can hold (ignored files, files of embedded repositories with
/// their folders, the raw bytes of filtered files, edits of files that git trusts without
/// looking) and names the copies in the shell log, puts pending work onto the branch as an
/// automatic save (whose message names the copies too; by compare-and-swap from the head read
/// once the lock is held), sets the index to the commit `hash` names when work is pending (the
/// files added since then stay in the folder, untracked), looks at the work tree a last time,
/// writes it (a sparse checkout's files outside it stay unwritten) and moves the branch to the
/// point last, from the save; so the branch holds the head, the save or the finished restore at
/// every moment. An edit that git was told not to look at (assume-unchanged, core.ignoreStat,
/// skip-worktree) stands in its file only under its mark. The RestoreResult JSON text (with
/// "keptIgnored" and "keptIgnoredDir" when copies were made, "keptHidden" naming those of them
/// that are such edits, and "revivedBackedUp" the revived files that a backup after the point
/// holds), or "此目录还没有开启代码备份" / "无效的提交号" / "{id} 不是有效的备份点" / git's lock text /
/// "还原已取消：..." (a commit made meanwhile among the reasons) / git's text; once the save is
/// on the branch a failure puts the work tree, the index and the branch back, drops the
/// restore's ref and copies and says so (kFolderAsItWas), or says where the work is when that
/// fails too. Runs under the repository's WriterLock.
core::Result<std::string> backup_restore_blocking(const std::string& path, const std::string& hash);

/// Command `backup_restore` {path, hash}.
shell::CommandReply backup_restore_command(const shell::CommandArgs& args,
                                           const shell::CommandContext& context);

}  // namespace backup
