/*
 * Answers the commands for connecting a GitHub account, disconnecting it, showing its state and
 * listing its organisations. The command functions at the end take out the arguments they need and
 * turn a helper's result into a reply. The helpers above them talk to GitHub or read the stored
 * token and login. Connecting stores both, the other commands depend on them, and disconnecting
 * forgets them.
 */
#include "github/account.h"

#include <filesystem>
#include <system_error>

#include "backup/git_runner.h"
#include "core/json.h"
#include "core/shell_log.h"
#include "core/text.h"
#include "github/curl_request.h"
#include "github/github_answers.h"
#include "github/github_settings.h"
#include "github/linked_repo.h"
#include "github/reply_text.h"
#include "platform/system_names.h"

namespace github {
namespace {

// Tests the token by asking GitHub whose it is. Every failure before store_sign_in returns early,
// so a refused token does not replace a sign-in stored earlier.
core::Result<std::string> connect(const std::string& token) {
  const auto response = github_api_call("GET", "/user", token, std::nullopt);
  if (!response.ok()) return response.failure();
  if (response->status == 401) return core::fail("Token 无效或已过期（GitHub 返回 401）");
  if (response->status != 200) {
    return core::fail(answer_failure_text("验证失败", *response));
  }
  const auto login = parse_user_login(response->body);
  if (!login.ok()) return login.failure();
  // Parsing can succeed and still find no login, which is a separate case from a body that fails
  // to parse.
  if (!login->has_value()) return core::fail("GitHub 响应缺少 login 字段");
  // Stored before the log line and the reply, so neither reports success when storing failed. The
  // log line carries the login, not the token.
  if (auto stored = store_sign_in(token, **login); !stored.ok()) return stored.failure();
  core::append_log_line("backup_github_connect: ok login=" + **login);
  return core::to_json_text(core::Json{{"login", **login}});
}

std::string status(const std::string& path) {
  const auto login = github_login_get();
  // Needs both entries: a token without a login, or the reverse, counts as not connected.
  const bool connected = github_token_get().ok() && login.ok();
  std::string repo;
  std::string branch;
  bool unpushed = false;
  std::error_code error;
  // A path that is no folder or no git repository is not an error here: repo and branch stay
  // empty, unpushed stays false, and the account's state is still reported.
  if (std::filesystem::is_directory(path, error) && backup::is_git_repo(path)) {
    repo = linked_repo(path);
    const auto head = current_branch(path);
    if (head.ok()) branch = head.value();
    // With no linked repository the commit check is skipped and the answer stays false.
    unpushed = !repo.empty() && has_unpushed_commits(path);
  }
  // The page names the store that holds the token as this system calls it.
  return core::to_json_text(core::Json{{"branch", branch},
                                       {"connected", connected},
                                       {"credentialStore", platform::credential_store_name()},
                                       {"login", login.ok() ? login.value() : ""},
                                       {"repo", repo},
                                       {"unpushed", unpushed}});
}

core::Result<std::string> orgs() {
  const auto token = github_token_get();
  if (!token.ok()) return token.failure();
  // Asks for up to 100 organisations in a single request; no further page is fetched.
  const auto response = github_api_call("GET", "/user/orgs?per_page=100", token.value(), std::nullopt);
  if (!response.ok()) return response.failure();
  if (response->status == 401) return core::fail("Token 无效或已过期，请重新保存");
  if (response->status != 200) {
    return core::fail(answer_failure_text("获取组织列表失败", *response));
  }
  auto list = parse_org_list(response->body);
  if (!list.ok()) return list.failure();
  return core::to_json_text(core::Json{{"current", github_default_target_get()}, {"orgs", std::move(list.value())}});
}

}  // namespace

shell::CommandReply backup_github_connect_command(const shell::CommandArgs& args, const shell::CommandContext&) {
  const auto token = args.text("token");
  if (!token.ok()) return shell::CommandReply::error(token.error());
  // Trimmed before the empty test, so a token of nothing but white space is refused without a
  // request to GitHub.
  const std::string trimmed(core::trim(token.value()));
  if (trimmed.empty()) return shell::CommandReply::error("Token 不能为空");
  return shell::CommandReply::from(connect(trimmed));
}

shell::CommandReply backup_github_disconnect_command(const shell::CommandArgs&, const shell::CommandContext&) {
  // Both entries go, matching status(), which takes a token and a login together as connected.
  forget_setting(kTokenKey);
  forget_setting(kLoginKey);
  return shell::CommandReply::make_text("已断开 GitHub 连接（仅清除本机 Token，云端仓库不受影响）");
}

shell::CommandReply backup_github_status_command(const shell::CommandArgs& args, const shell::CommandContext&) {
  const auto path = args.text("path");
  if (!path.ok()) return shell::CommandReply::error(path.error());
  return shell::CommandReply::make_text(status(path.value()));
}

shell::CommandReply backup_github_orgs_command(const shell::CommandArgs&, const shell::CommandContext&) {
  return shell::CommandReply::from(orgs());
}

}  // namespace github
