#include "github/repo_create.h"

#include "core/json.h"
#include "github/curl_request.h"
#include "github/github_answers.h"
#include "github/github_settings.h"
#include "github/linked_repo.h"
#include "github/push.h"
#include "github/repo_names.h"
#include "github/reply_text.h"
#include "github/taken_repo.h"

namespace github {
namespace {

// GitHub answers a second repository of the same name with 422 and, in the repository's error
// entry, the words "name already exists on this account"; the code "already_exists" is what
// other validation errors of that kind carry. Either means the repository is there, to be looked
// at before it is used.
bool says_already_exists(const std::string& body) {
  return body.find("already_exists") != std::string::npos || body.find("already exists") != std::string::npos;
}

}  // namespace

core::Result<CreationAnswer> github_create_repo(const std::string& name, const std::optional<std::string>& organisation,
                                                const std::string& token) {
  // GitHub takes no such name, and owner/. would reach another API path when the name is
  // looked at as taken.
  if (is_dot_segment(name)) return core::fail(kBadRepoNameText);
  const std::string body =
      core::to_json_text(core::Json{{"description", "鹿灯代码备份"}, {"name", name}, {"private", true}});
  const std::string path = organisation ? "/orgs/" + *organisation + "/repos" : "/user/repos";
  const auto response = github_api_call("POST", path, token, body);
  if (!response.ok()) return response.failure();
  if (organisation && (response->status == 403 || response->status == 404)) {
    return core::fail("无法在组织 " + *organisation + " 下创建仓库（HTTP " + std::to_string(response->status) +
                      "）：请确认已在 GitHub 网页上创建该组织、你是其成员，且组织设置允许成员创建仓库。详情：" +
                      shorten_text(response->body, 300));
  }
  if (response->status == 201) {
    auto full_name = parse_created_full_name(response->body);
    if (!full_name.ok()) return full_name.failure();
    // The name becomes "origin" and the first push's URL, where git collapses dot segments:
    // only exactly owner/repo names the repository that was created.
    if (!is_repo_full_name(full_name.value())) {
      return core::fail("GitHub 响应的 full_name 不是「所有者/仓库名」形式：仓库可能已在 GitHub 创建，但未关联也未推送，请到 GitHub 网页查看");
    }
    return CreationAnswer{std::move(full_name.value()), false};
  }
  if (response->status == 401) return core::fail("Token 无效或已过期，请重新保存");
  if (response->status == 422 && says_already_exists(response->body)) {
    if (organisation) return CreationAnswer{*organisation + "/" + name, true};
    const auto login = github_login_get();
    if (!login.ok()) return login.failure();
    return CreationAnswer{login.value() + "/" + name, true};
  }
  return core::fail(answer_failure_text("创建失败", *response));
}

backup::GitRunResult set_origin_url(const std::string& folder, const std::string& full_name) {
  const std::string url = repo_remote_url(full_name);
  if (origin_url(folder).ok()) return backup::run_git(folder, {"remote", "set-url", "origin", url});
  return backup::run_git(folder, {"remote", "add", "origin", url});
}

std::string first_push_failed_message(const std::string& full_name, const std::string& error, bool existed) {
  const std::string what = existed ? "已关联 GitHub 上已有的仓库 " + full_name : "仓库 " + full_name + " 已在 GitHub 创建成功";
  return what + "，但首次推送失败（多为网络波动）：" + error + "\n稍后右键该工作区选「同步到 GitHub」即可补推本地备份。";
}

core::Result<CreatedRepo> create_and_push(const std::string& folder, const std::string& name,
                                          const std::optional<std::string>& organisation, const std::string& token) {
  // Without a commit there is nothing to push: nothing is created and "origin" stays.
  if (!has_head_commit(folder)) {
    return core::fail("GitHub 仓库未创建：本地仓库还没有任何提交，请先在「代码备份」窗口「提交」一次备份后再试");
  }
  const auto answer = github_create_repo(name, organisation, token);
  if (!answer.ok()) return answer.failure();
  const std::string& repo = answer->full_name;
  if (answer->taken) {
    if (auto usable = check_taken_repo(folder, repo, token); !usable.ok()) return usable.failure();
  }
  if (auto linked = set_origin_url(folder, repo); !linked.ok()) return linked.failure();
  const auto branch = pushed_branch(folder);
  if (!branch.ok()) return branch.failure();
  if (auto pushed = github_push(folder, branch.value(), repo, token); !pushed.ok()) {
    return core::fail(first_push_failed_message(repo, pushed.error(), answer->taken));
  }
  return CreatedRepo{repo, branch.value()};
}

std::string repo_created_text(const CreatedRepo& created) {
  return core::to_json_text(
      core::Json{{"branch", created.branch}, {"repo", created.repo}, {"url", repo_page_url(created.repo)}});
}

}  // namespace github
