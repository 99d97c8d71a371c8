#include "github/delete_repo.h"

#include "backup/git_runner.h"
#include "core/json.h"
#include "core/shell_log.h"
#include "core/text.h"
#include "github/curl_request.h"
#include "github/github_settings.h"
#include "github/linked_repo.h"
#include "github/repo_names.h"
#include "github/reply_text.h"

namespace github {
namespace {

/// What GitHub said to a deletion: gone (404 counts, with `not_found` set), or the failure.
struct Deleted {
  bool not_found = false;
};

core::Result<Deleted> delete_on_github(const std::string& full_name, const std::string& token,
                                       const std::string& forbidden_text) {
  const auto response = github_api_call("DELETE", "/repos/" + full_name, token, std::nullopt);
  if (!response.ok()) return response.failure();
  switch (response->status) {
    case 204: return Deleted{false};
    case 404: return Deleted{true};
    case 401: return core::fail("Token 无效或已过期，请到「账号管理」重新登录");
    case 403: return core::fail(forbidden_text);
    default:
      return core::fail(answer_failure_text("删除失败", *response));
  }
}

std::string delete_result_text(const std::string& message, const std::string& repo) {
  return core::to_json_text(core::Json{{"deleted", true}, {"message", message}, {"repo", repo}});
}

core::Result<std::string> delete_linked(const std::string& path) {
  if (!backup::is_git_repo(path)) return core::fail("此目录还没有开启代码备份");
  const auto origin = origin_url(path);
  if (!origin.ok()) return core::fail("此工作区还没有关联 GitHub 仓库");
  // Only an origin of the form owner/repo names a repository, so that a remote path such as
  // "o/r/hooks/1" or "o/../x" cannot choose another thing to remove.
  const std::string repo = github_repo_from_remote(origin.value());
  if (repo.empty()) return core::fail("origin 不是 GitHub 远程，无法在 GitHub 上删除");
  const auto token = github_token_get();
  if (!token.ok()) return token.failure();
  const auto deleted = delete_on_github(
      repo, token.value(),
      "GitHub 拒绝删除（403）：当前登录的 Token 没有 delete_repo 权限。请到「账号管理」重新「一键登录」一次（新版登录已申请删除权限）后再试；或到 GitHub 网页手动删除。");
  if (!deleted.ok()) return deleted.failure();
  if (auto removed = backup::run_git(path, {"remote", "remove", "origin"}); !removed.ok()) return removed.failure();
  core::append_log_line("backup_github_delete_repo: " + path + " deleted " + repo);
  const std::string note = deleted->not_found ? "（GitHub 上已找不到该仓库，可能之前已被删除）" : "";
  return delete_result_text("云端仓库 " + repo + " 已删除" + note + "；本地代码与备份历史不受影响，已解除关联", repo);
}

core::Result<std::string> delete_named(const std::string& given) {
  const std::string name(core::trim(given));
  // The name is the caller's (the agent server's page may call this too): a path beyond
  // owner/repo, such as "o/r/git/refs/heads/main", would have the DELETE remove something inside
  // a repository instead, and a bare name names no repository at all (its 404 would read as a
  // deletion), and a "." or ".." segment would be collapsed by curl into another path ("./r" sends
  // DELETE /repos/r). Only owner/repo passes.
  if (!is_repo_full_name(name)) return core::fail(kBadRepoNameText);
  const auto token = github_token_get();
  if (!token.ok()) return token.failure();
  const auto deleted = delete_on_github(
      name, token.value(),
      "GitHub 拒绝删除（403）：当前登录的 Token 没有 delete_repo 权限。请到「账号管理」重新「一键登录」一次后再试；或到 GitHub 网页手动删除。");
  if (!deleted.ok()) return deleted.failure();
  core::append_log_line("backup_github_delete_repo_name: deleted " + name);
  return delete_result_text("云端仓库 " + name + " 已删除", name);
}

}  // namespace

shell::CommandReply backup_github_delete_repo_command(const shell::CommandArgs& args, const shell::CommandContext&) {
  const auto path = args.text("path");
  if (!path.ok()) return shell::CommandReply::error(path.error());
  return shell::CommandReply::from(delete_linked(path.value()));
}

shell::CommandReply backup_github_delete_repo_name_command(const shell::CommandArgs& args,
                                                           const shell::CommandContext&) {
  const auto repo = args.text("repo");
  if (!repo.ok()) return shell::CommandReply::error(repo.error());
  return shell::CommandReply::from(delete_named(repo.value()));
}

}  // namespace github
