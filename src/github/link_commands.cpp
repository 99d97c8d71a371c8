/*
 * Turns a workspace folder into one with a GitHub repository, and lists the links that exist. Each
 * command that changes a folder checks its arguments, takes the folder's writer lock and holds it
 * until the reply is built. Inside, the order is local backup, token, then creation with the first
 * push, so a user who is not signed in still ends up with a local backup from the two commands
 * that start one. The listing takes no lock.
 */
#include "github/link_commands.h"

#include <filesystem>
#include <system_error>

#include "backup/git_runner.h"
#include "backup/init_pending.h"
#include "backup/workspace_list.h"
#include "backup/writer_lock.h"
#include "core/json.h"
#include "core/shell_log.h"
#include "core/text.h"
#include "github/github_settings.h"
#include "github/linked_repo.h"
#include "github/repo_create.h"
#include "github/repo_names.h"

namespace github {
namespace {

bool path_exists(const std::string& path) {
  std::error_code error;
  // A symbolic link is judged by itself, so one whose target is gone still counts as existing. The
  // error_code overload keeps a failed lookup from throwing.
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

/// Keeps the ASCII letters, digits and "-" of the trimmed text.
std::string organisation_filter(std::string_view org) {
  std::string kept;
  for (const char c : core::trim(org)) {
    // Other characters are dropped, not refused: "my_org" becomes "myorg", and a text made only of
    // such characters becomes empty, which optional_organisation turns into no organisation.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') kept += c;
  }
  return kept;
}

/// The folder's own name as text (the workspace title of the list is not used); empty for a
/// path without a last component (a root, or one that ends in "..").
std::string folder_title(const std::string& path) {
  // Going through u8string makes the bytes count as UTF-8 on every platform; a plain string would
  // be read in the narrow encoding of Windows there.
  std::filesystem::path folder(std::u8string(path.begin(), path.end()));
  // "ws/" and "ws/." name the folder ws, as its last component does.
  while (folder.has_relative_path() && (folder.filename().empty() || folder.filename() == ".")) {
    folder = folder.parent_path();
  }
  if (!folder.has_relative_path() || folder.filename() == "..") return {};
  const std::u8string name = folder.filename().u8string();
  return core::lossy_utf8(std::string(name.begin(), name.end()));
}

std::optional<std::string> optional_organisation(std::string name) {
  if (name.empty()) return std::nullopt;
  return name;
}

/// The creation sequence for a workspace folder named after itself, under the default owner.
core::Result<CreatedRepo> create_for_workspace(const std::string& path, const std::string& token) {
  return create_and_push(path, github_repo_name_from_title(folder_title(path)),
                         optional_organisation(github_default_target_get()), token);
}

core::Result<std::string> create_repo(const backup::WriterLock& writer, const std::string& path,
                                      const std::string& repo_name, const std::optional<std::string>& org) {
  // Unlike the other two creating commands, this one does not start a backup, so the folder must
  // be in a work tree already.
  if (!writer.in_work_tree()) return core::fail("此目录还没有开启代码备份");
  const auto token = github_token_get();
  if (!token.ok()) return token.failure();
  // Without an org argument the repository gets no organisation; the stored default owner is not
  // consulted here, as it is in create_for_workspace.
  const std::string organisation = org ? organisation_filter(*org) : std::string();
  const auto created =
      create_and_push(path, github_repo_name_from_title(repo_name), optional_organisation(organisation), token.value());
  if (!created.ok()) return created.failure();
  core::append_log_line("backup_github_create_repo: " + path + " -> " + created->repo + " (org=" + organisation + ")");
  return repo_created_text(created.value());
}

core::Result<std::string> link(const backup::WriterLock& writer, const std::string& path) {
  if (!path_exists(path)) return core::fail("目录不存在：" + path);
  // The lock already knows whether the folder is in a work tree, so git is asked for the link only
  // where one can exist. Returning here, before the token is read, lets a repeated call succeed
  // while signed out and creates no second repository.
  if (writer.in_work_tree()) {
    if (const std::string repo = linked_repo(path); !repo.empty()) {
      core::append_log_line("backup_github_link: " + path + " already " + repo);
      return core::to_json_text(core::Json{
          {"created", false}, {"message", "已关联云端仓库 " + repo + "（无需重复创建）"}, {"repo", repo}});
    }
  }
  // This runs before the token test because the failure text below tells the user that the local
  // backup is on. It also runs for a work tree that has no GitHub origin yet.
  if (auto init = backup::init_backup_repo(path); !init.ok()) return init.failure();
  const auto token = github_token_get();
  if (!token.ok()) {
    return core::fail("本地备份已开启；GitHub 仓库未创建：尚未登录，请到「账号管理」窗口一键登录后再点本菜单");
  }
  const auto created = create_for_workspace(path, token.value());
  if (!created.ok()) return created.failure();
  core::append_log_line("backup_github_link: " + path + " -> " + created->repo);
  return core::to_json_text(core::Json{{"branch", created->branch},
                                       {"created", true},
                                       {"message", "GitHub 私有仓库已创建：" + created->repo + "（本地备份已首推）"},
                                       {"repo", created->repo}});
}

core::Result<std::string> workspace_setup(const std::string& path) {
  if (!path_exists(path)) return core::fail("目录不存在：" + path);
  // The result is kept for its text, which opens the message for a user who is not signed in.
  const auto init = backup::init_backup_repo(path);
  if (!init.ok()) return init.failure();
  const auto token = github_token_get();
  // The reply is a failure although the local backup has been set up by now; calling again after
  // sign-in goes through init_backup_repo a second time.
  if (!token.ok()) {
    core::append_log_line("backup_github_workspace_setup: " + path + " local-only (not logged in)");
    return core::fail(init.value() +
                      "；GitHub 仓库未创建：尚未登录，请到「账号管理」窗口登录后，在工作区右键选「创建 GitHub 私有仓库并推送」");
  }
  const auto created = create_for_workspace(path, token.value());
  if (!created.ok()) return created.failure();
  core::append_log_line("backup_github_workspace_setup: " + path + " -> " + created->repo);
  return repo_created_text(created.value());
}

std::string links() {
  // Starting from an empty object keeps "links" an object even when no workspace is linked.
  core::Json found = core::Json::object();
  for (const auto& entry : backup::list_workspaces()) {
    std::error_code error;
    // A listed folder may have been deleted or may not be a repository; it is skipped, and the
    // error_code overload keeps one bad path from ending the whole listing.
    if (!std::filesystem::is_directory(entry.path, error) || !backup::is_git_repo(entry.path)) continue;
    if (const std::string repo = linked_repo(entry.path); !repo.empty()) found[entry.path] = repo;
  }
  return core::to_json_text(core::Json{{"links", std::move(found)}});
}

}  // namespace

shell::CommandReply backup_github_create_repo_command(const shell::CommandArgs& args, const shell::CommandContext&) {
  const auto texts = args.texts({"path", "repoName"});
  if (!texts.ok()) return shell::CommandReply::error(texts.error());
  const auto org = args.optional_text("org");
  if (!org.ok()) return shell::CommandReply::error(org.error());
  // The lock needs a name: it must live until create_repo has returned, and a temporary would be
  // destroyed at the end of this statement.
  const backup::WriterLock writer(texts.value()[0]);
  return shell::CommandReply::from(create_repo(writer, texts.value()[0], texts.value()[1], org.value()));
}

shell::CommandReply backup_github_link_command(const shell::CommandArgs& args, const shell::CommandContext&) {
  const auto path = args.text("path");
  if (!path.ok()) return shell::CommandReply::error(path.error());
  const backup::WriterLock writer(path.value());
  return shell::CommandReply::from(link(writer, path.value()));
}

shell::CommandReply backup_github_workspace_setup_command(const shell::CommandArgs& args,
                                                          const shell::CommandContext&) {
  const auto path = args.text("path");
  if (!path.ok()) return shell::CommandReply::error(path.error());
  // workspace_setup does not take the lock as an argument, but the variable must stay, since its
  // lifetime covers the whole setup.
  const backup::WriterLock writer(path.value());
  return shell::CommandReply::from(workspace_setup(path.value()));
}

shell::CommandReply backup_github_links_command(const shell::CommandArgs&, const shell::CommandContext&) {
  return shell::CommandReply::make_text(links());
}

}  // namespace github
