#include "github/update.h"

#include "backup/writer_lock.h"
#include "core/json.h"
#include "core/shell_log.h"
#include "core/text.h"
#include "github/ahead_behind.h"
#include "github/github_settings.h"
#include "github/linked_repo.h"
#include "github/push.h"
#include "github/repo_names.h"

namespace github {
namespace {

/// Where the update fetches from: the URL built from the checked name, never the origin's own
/// text. An SSH origin is fetched over SSH, where the user's own keys decide; any other from the
/// RepoRemoteUrl with the stored token when one is stored (a private repository that this
/// program created cannot be fetched without it on a machine without other git credentials).
struct FetchSource {
  std::string url;
  std::optional<std::string> token;
};

FetchSource fetch_source(const std::string& origin, const std::string& repo) {
  if (is_ssh_github_remote(origin)) return {repo_ssh_url(repo), std::nullopt};
  auto token = github_token_get();
  if (!token.ok()) return {repo_remote_url(repo), std::nullopt};
  return {repo_remote_url(repo), std::move(token.value())};
}

core::Result<std::string> update(const std::string& path) {
  const backup::WriterLock writer(path);
  if (!writer.in_work_tree()) return core::fail("此目录还没有开启代码备份");
  const auto origin = origin_url(path);
  if (!origin.ok()) return core::fail("尚未关联 GitHub 仓库：可在工作区右键选「创建 GitHub 私有仓库并推送」");
  const std::string repo = github_repo_from_remote(origin.value());
  if (repo.empty()) return core::fail("origin 不是 GitHub 远程，无法更新");
  const auto branch = pushed_branch(path);
  if (!branch.ok()) return branch.failure();

  // The refspec names the one ref compared below, so the fetch updates it whatever the
  // repository's own fetch refspecs say (or when it has none).
  const std::string tracking = "refs/remotes/origin/" + branch.value();
  const auto source = fetch_source(origin.value(), repo);
  const auto fetched = github_network_git(path, source.url, RemoteUse::Fetch,
                                          {"fetch", source.url, "+refs/heads/" + branch.value() + ":" + tracking},
                                          source.token);
  if (!fetched.ok()) return fetched.failure();
  const auto counts = backup::run_git(path, {"rev-list", "--left-right", "--count", "HEAD..." + tracking});
  if (!counts.ok()) return counts.failure();
  const auto [ahead, behind] = parse_ahead_behind(core::trim(counts.value())).value_or(std::pair{0u, 0u});

  if (behind == 0) {
    const std::string message =
        ahead > 0 ? "已是最新：云端没有新提交（本地领先 " + std::to_string(ahead) + " 个提交，用「提交」或「同步」推送即可）"
                  : std::string("已是最新：本地与云端一致");
    core::append_log_line("backup_update: " + path + " up-to-date (ahead=" + std::to_string(ahead) + ")");
    return core::to_json_text(
        core::Json{{"ahead", ahead}, {"behind", 0}, {"message", message}, {"updated", false}});
  }
  if (ahead > 0) {
    return core::fail("本地与云端都有新提交（本地领先 " + std::to_string(ahead) + "、云端领先 " + std::to_string(behind) +
                      "），为避免意外合并暂不自动更新。请先「提交」并同步推送本地改动，再到 GitHub 网页处理分叉。");
  }
  if (auto merged = backup::run_git(path, {"merge", "--ff-only", tracking}); !merged.ok()) {
    return merged.failure();
  }
  const auto head = short_head(path);
  if (!head.ok()) return head.failure();
  core::append_log_line("backup_update: " + path + " -> " + head.value() + " (behind=" + std::to_string(behind) + ")");
  return core::to_json_text(core::Json{{"ahead", 0},
                                       {"behind", behind},
                                       {"head", head.value()},
                                       {"message", "已更新到最新：拉取了云端 " + std::to_string(behind) + " 个提交（当前 " +
                                                       head.value() + "）"},
                                       {"updated", true}});
}

}  // namespace

shell::CommandReply backup_update_command(const shell::CommandArgs& args, const shell::CommandContext&) {
  const auto path = args.text("path");
  if (!path.ok()) return shell::CommandReply::error(path.error());
  return shell::CommandReply::from(update(path.value()));
}

}  // namespace github
