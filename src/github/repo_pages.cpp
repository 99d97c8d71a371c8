/*
 * Handles two page commands that open the browser. One builds the address from the workspace's
 * "origin" and an optional commit id, the other takes the address from the page. Each stops at its
 * first failure and replies with that text.
 */
#include "github/repo_pages.h"

#include "backup/revision.h"
#include "core/text.h"
#include "github/linked_repo.h"
#include "github/repo_names.h"
#include "shell/web_browser.h"

namespace github {
namespace {

core::Status open_repo_page(const std::string& path, const std::string& hash) {
  const auto origin = origin_url(path);
  if (!origin.ok()) return core::fail("尚未关联 GitHub 仓库");
  const std::string repo = github_repo_from_remote(origin.value());
  if (repo.empty()) return core::fail("origin 不是 GitHub 远程");
  // A blank hash is the request for the repository page, not an error.
  if (core::is_blank(hash)) return shell::open_in_browser(repo_page_url(repo));
  // The hash comes from the page, so it is validated before it becomes part of the URL.
  const auto id = backup::validate_commit_id(hash);
  if (!id.ok()) return id.failure();
  return shell::open_in_browser(commit_page_url(repo, id.value()));
}

}  // namespace

shell::CommandReply backup_github_open_command(const shell::CommandArgs& args, const shell::CommandContext&) {
  const auto texts = args.texts({"path", "hash"});
  if (!texts.ok()) return shell::CommandReply::error(texts.error());
  return shell::CommandReply::from(open_repo_page(texts.value()[0], texts.value()[1]));
}

shell::CommandReply open_url_command(const shell::CommandArgs& args, const shell::CommandContext&) {
  const auto url = args.text("url");
  if (!url.ok()) return shell::CommandReply::error(url.error());
  return shell::CommandReply::from(shell::open_web_url(url.value()));
}

}  // namespace github
