#include "github/taken_repo.h"

#include <string_view>
#include <vector>

#include "backup/git_runner.h"
#include "core/text.h"
#include "github/curl_request.h"
#include "github/github_answers.h"
#include "github/push.h"
#include "github/repo_names.h"
#include "github/reply_text.h"

namespace github {
namespace {

constexpr char kWayOut[] = "请改用其他仓库名（如给工作区文件夹改名）后重试，或手动关联";

std::string taken_text(const std::string& full_name) { return "GitHub 上已有同名仓库 " + full_name; }

bool is_object_id(std::string_view id) {
  if (id.size() != 40 && id.size() != 64) return false;
  for (const char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

/// The object ids of the lines of "git ls-remote --heads" ("{id}\t{ref}").
std::vector<std::string> branch_tips(const std::string& listing) {
  std::vector<std::string> tips;
  for (const auto& line : core::output_lines(listing)) {
    if (!core::is_blank(line)) tips.push_back(line.substr(0, line.find('\t')));
  }
  return tips;
}

/// True when every tip is a commit that a local branch or HEAD of `folder` reaches. A tip
/// whose object the workspace lacks fails git's run: work the workspace never had.
bool history_contains(const std::string& folder, const std::vector<std::string>& tips) {
  std::vector<std::string> args = {"rev-list", "-n", "1"};
  for (const auto& tip : tips) {
    if (!is_object_id(tip)) return false;
    args.push_back(tip);
  }
  args.insert(args.end(), {"--not", "--branches", "HEAD"});
  const auto outside = backup::run_git(folder, args);
  return outside.ok() && core::is_blank(outside.value());
}

}  // namespace

core::Status check_taken_repo(const std::string& folder, const std::string& full_name, const std::string& token) {
  if (!is_repo_full_name(full_name)) return core::fail(kBadRepoNameText);
  const auto response = github_api_call("GET", "/repos/" + full_name, token, std::nullopt);
  if (!response.ok()) return response.failure();
  if (response->status != 200) {
    return core::fail(taken_text(full_name) + "，但读取它失败" +
                      (response->status == 0 ? "：" + answer_failure_text("", *response)
                                             : answer_failure_text("", *response)));
  }
  const auto answer = parse_json_text(response->body, "解析响应失败：");
  if (!answer.ok()) return answer.failure();
  // GitHub says "private": true for an internal repository too, which the whole enterprise of
  // its organisation can read; the visibility, where the answer has it, tells them apart.
  const auto field = [&](const char* name) { return answer->is_object() ? answer->find(name) : answer->end(); };
  const auto is_private = field("private");
  const auto visibility = field("visibility");
  const bool has_visibility = visibility != answer->end();
  if (has_visibility && *visibility == "internal") {
    return core::fail(taken_text(full_name) + "，且它是内部仓库，组织所属企业的所有成员都能看到：为避免私有代码外泄，未关联也未推送。" +
                      kWayOut);
  }
  if (is_private == answer->end() || *is_private != true || (has_visibility && *visibility != "private")) {
    return core::fail(taken_text(full_name) + "，且它是公开仓库：为避免私有代码被公开，未关联也未推送。" + kWayOut);
  }
  const std::string url = repo_remote_url(full_name);
  const auto listing = github_network_git(folder, url, RemoteUse::Fetch, {"ls-remote", "--heads", url}, token);
  if (!listing.ok()) return core::fail(taken_text(full_name) + "，但读取它的分支失败：" + listing.error());
  const auto tips = branch_tips(listing.value());
  if (!tips.empty() && !history_contains(folder, tips)) {
    return core::fail(taken_text(full_name) + "，其中有本工作区历史之外的提交：为避免混入其他工作，未关联也未推送。" + kWayOut);
  }
  return core::ok_status();
}

}  // namespace github
