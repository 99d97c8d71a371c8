/*
 * Answers questions about a folder's GitHub link and branch by running git on each call, so
 * nothing can go stale between calls. Some functions return git's text, trimmed of its closing
 * line feed; the yes-or-no ones use only whether the run succeeded.
 */
#include "github/linked_repo.h"

#include "core/text.h"
#include "github/repo_names.h"

namespace github {
namespace {

backup::GitRunResult trimmed_output(const std::string& folder, const std::vector<std::string>& args) {
  auto result = backup::run_git(folder, args);
  if (!result.ok()) return result;
  return std::string(core::trim(result.value()));
}

}  // namespace

backup::GitRunResult origin_url(const std::string& folder) {
  return trimmed_output(folder, {"remote", "get-url", "origin"});
}

std::string linked_repo(const std::string& folder) {
  const auto url = origin_url(folder);
  return url.ok() ? github_repo_from_remote(url.value()) : std::string();
}

backup::GitRunResult current_branch(const std::string& folder) {
  return trimmed_output(folder, {"rev-parse", "--abbrev-ref", "HEAD"});
}

backup::GitRunResult pushed_branch(const std::string& folder) {
  constexpr std::string_view kBranches = "refs/heads/";
  // "rev-parse --abbrev-ref" names the branch "heads/main" once a tag "main" exists.
  const auto ref = trimmed_output(folder, {"symbolic-ref", "--quiet", "HEAD"});
  // "refs/heads/feature/x" loses its first 11 characters and gives "feature/x", so slashes within
  // a branch name survive.
  if (ref.ok() && ref.value().starts_with(kBranches)) return ref.value().substr(kBranches.size());
  return current_branch(folder);
}

bool has_head_commit(const std::string& folder) {
  return backup::run_git(folder, {"rev-parse", "--verify", "--quiet", "HEAD^{commit}"}).ok();
}

bool has_unpushed_commits(const std::string& folder) {
  // Without this test a repository with no commits would make merge-base fail below, which would
  // read as unpushed work.
  if (!has_head_commit(folder)) return false;
  constexpr std::string_view kBranches = "refs/heads/";
  const auto ref = trimmed_output(folder, {"symbolic-ref", "--quiet", "HEAD"});
  if (!ref.ok() || !ref.value().starts_with(kBranches)) return false;
  const std::string tracking = "refs/remotes/origin/" + ref.value().substr(kBranches.size());
  // Git succeeds here only if HEAD is contained in the tracking ref. With origin/main one commit
  // behind HEAD it fails, and so it does when the ref is missing; both give true.
  return !backup::run_git(folder, {"merge-base", "--is-ancestor", "HEAD", tracking}).ok();
}

backup::GitRunResult short_head(const std::string& folder) {
  return trimmed_output(folder, {"rev-parse", "--short", "HEAD"});
}

}  // namespace github
