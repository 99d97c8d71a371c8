/*
 * Commits whatever a workspace has pending and pushes its current branch to the GitHub repository
 * that "origin" names. The checks of the folder, the link and the token come before the first git
 * command that changes anything, so a failure there leaves index and history as they were. Later
 * failures undo nothing.
 */
#include "github/sync.h"

#include "backup/git_runner.h"
#include "backup/writer_lock.h"
#include "core/json.h"
#include "core/shell_log.h"
#include "core/text.h"
#include "github/github_settings.h"
#include "github/linked_repo.h"
#include "github/push.h"
#include "github/repo_names.h"

namespace github {
namespace {

core::Result<std::string> sync(const std::string& path, const std::optional<std::string>& message) {
  // A local of the whole function: it lives until the return, through the commit and the push.
  const backup::WriterLock writer(path);
  if (!writer.in_work_tree()) return core::fail("此目录还没有开启代码备份");
  if (auto inner = writer.git_folder_in_place(); !inner.ok()) return inner.failure();
  const auto origin = origin_url(path);
  if (!origin.ok()) return core::fail("尚未关联 GitHub 仓库：可在工作区右键选「创建 GitHub 私有仓库并推送」");
  const std::string repo = github_repo_from_remote(origin.value());
  if (repo.empty()) return core::fail("origin 不是 GitHub 远程，无法同步");
  const auto token = github_token_get();
  if (!token.ok()) return token.failure();
  if (auto added = backup::run_git(path, {"add", "-A"}); !added.ok()) return added.failure();
  // Counted after the staging; at zero the commit is skipped, since git fails a commit that has
  // nothing to record.
  const std::uint64_t pending = backup::pending_count(path);
  std::string hash;
  if (pending > 0) {
    // A missing message and one of blanks only both end up empty here and get the default text.
    const std::string_view given = message ? core::trim(*message) : std::string_view();
    const std::string commit_message = given.empty() ? std::string("手动同步（鹿灯代码备份）") : std::string(given);
    if (auto committed = backup::run_git(path, {"commit", "-m", commit_message}); !committed.ok()) {
      return committed.failure();
    }
    const auto head = short_head(path);
    if (!head.ok()) return head.failure();
    hash = head.value();
  }
  const auto branch = pushed_branch(path);
  if (!branch.ok()) return branch.failure();
  // Runs without a new commit too, so commits left by an earlier failed push still go out. If it
  // fails, the commit made above stays and the next sync sends it.
  if (auto pushed = github_push(path, branch.value(), repo, token.value()); !pushed.ok()) return pushed.failure();
  const bool committed = pending > 0;
  core::append_log_line("backup_github_sync: " + path + " -> " + repo + " (committed=" + (committed ? "true" : "false") + ")");
  const std::string reply_message = committed ? "✓ 已同步到 " + repo + "（本地新备份 " + hash + " 已一并推送）"
                                              : "✓ 已同步到 " + repo + "（本地没有新改动，仅推送确认）";
  // The hash is the empty text when nothing was committed.
  return core::to_json_text(core::Json{{"committed", committed},
                                       {"hash", hash},
                                       {"message", reply_message},
                                       {"repo", repo},
                                       {"url", repo_page_url(repo)}});
}

}  // namespace

shell::CommandReply backup_github_sync_command(const shell::CommandArgs& args, const shell::CommandContext&) {
  const auto path = args.text("path");
  if (!path.ok()) return shell::CommandReply::error(path.error());
  const auto message = args.optional_text("message");
  if (!message.ok()) return shell::CommandReply::error(message.error());
  return shell::CommandReply::from(sync(path.value(), message.value()));
}

}  // namespace github
