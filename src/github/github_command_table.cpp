/*
 * Supplies the rest of the program with two things: rows that tie command names to handler
 * functions, and a closure that pushes a folder to its GitHub origin. The closure captures
 * nothing, so each call parses the remote, reads the stored token, finds the branch and then
 * pushes, ending at the first step that fails.
 */
#include "github/github_command_table.h"

#include "github/account.h"
#include "github/delete_repo.h"
#include "github/device_flow.h"
#include "github/github_settings.h"
#include "github/link_commands.h"
#include "github/linked_repo.h"
#include "github/push.h"
#include "github/repo_names.h"
#include "github/repo_pages.h"
#include "github/sync.h"
#include "github/update.h"

namespace github {

shell::CommandTable github_command_rows() {
  return {
      {"backup_github_clientid_get", backup_github_clientid_get_command},
      {"backup_github_clientid_set", backup_github_clientid_set_command},
      {"backup_github_set_default_target", backup_github_set_default_target_command},
      {"backup_github_device_start", backup_github_device_start_command},
      {"backup_github_device_poll", backup_github_device_poll_command},
      {"backup_github_connect", backup_github_connect_command},
      {"backup_github_disconnect", backup_github_disconnect_command},
      {"backup_github_status", backup_github_status_command},
      {"backup_github_orgs", backup_github_orgs_command},
      {"backup_github_create_repo", backup_github_create_repo_command},
      {"backup_github_link", backup_github_link_command},
      {"backup_github_workspace_setup", backup_github_workspace_setup_command},
      {"backup_github_links", backup_github_links_command},
      {"backup_github_sync", backup_github_sync_command},
      {"backup_update", backup_update_command},
      {"backup_github_delete_repo", backup_github_delete_repo_command},
      {"backup_github_delete_repo_name", backup_github_delete_repo_name_command},
      {"backup_github_open", backup_github_open_command},
      {"open_url", open_url_command},
  };
}

backup::PushStep github_push_step() {
  return [](const std::string& folder, const std::string& origin) -> core::Result<std::string> {
    const std::string repo = github_repo_from_remote(origin);
    // An empty success, not a failure, tells the caller that there was nothing to push to. The
    // test comes before the token is read, so a folder whose origin is elsewhere needs no sign-in.
    if (repo.empty()) return std::string();
    const auto token = github_token_get();
    if (!token.ok()) return token.failure();
    // pushed_branch is used instead of current_branch because a tag "main" beside a branch "main"
    // would make the latter answer "heads/main".
    const auto branch = pushed_branch(folder);
    if (!branch.ok()) return branch.failure();
    if (auto pushed = github_push(folder, branch.value(), repo, token.value()); !pushed.ok()) return pushed.failure();
    return repo;
  };
}

}  // namespace github
