#pragma once
// The name owner/repo of a GitHub repository, the URLs built from it, and reading it back from
// a git remote URL. Pure functions.

#include <string>
#include <string_view>

namespace github {

/// GitHub's web host (pages, sign-in, git) and its REST API host.
inline constexpr std::string_view kWebHost = "github.com";
inline constexpr std::string_view kApiHost = "api.github.com";

/// The full name of a GitHub remote: the URL trimmed, trailing "/" removed, one ".git" removed,
/// then the rest after "https://github.com/", "http://github.com/" or "git@github.com:"
/// (case-sensitive) when that rest is a full name by is_repo_full_name; the empty text for any
/// other URL.
std::string github_repo_from_remote(std::string_view url);

/// True when the remote URL, trimmed, is the SSH form "git@github.com:…" of a GitHub remote.
bool is_ssh_github_remote(std::string_view url);

/// "https://github.com/{full name}.git": what "origin" is set to and pushes go to.
std::string repo_remote_url(std::string_view full_name);

/// "git@github.com:{full name}.git": the SSH form of the repository's remote URL.
std::string repo_ssh_url(std::string_view full_name);

/// "https://github.com/{full name}": the repository's web page.
std::string repo_page_url(std::string_view full_name);

/// The page of one commit: the repository page, "/commit/" and the id.
std::string commit_page_url(std::string_view full_name, std::string_view commit_id);

/// A repository name made from a title: trimmed, every character other than an ASCII letter,
/// digit, "-", "." or "_" made "-", hyphens at both ends removed, cut to 60 characters;
/// "workspace-backup" when nothing is left.
std::string github_repo_name_from_title(std::string_view title);

/// True for a GitHub account name (a user's or an organisation's login): 1 to 39 ASCII letters,
/// digits and hyphens, with no hyphen at either end and none next to another.
bool is_github_account_name(std::string_view name);

/// True for a name that may go into a repository path of GitHub's API: not empty, only ASCII
/// letters, digits, "-", ".", "/" and "_", and no "..".
bool is_valid_repo_path_name(std::string_view name);

/// True for "." and "..": segments that a URL path collapses before it is sent, so that a
/// request would reach another path than the one named.
bool is_dot_segment(std::string_view segment);

/// True for a name of the form owner/repo that is_valid_repo_path_name accepts: exactly one
/// "/" with text on both sides, neither of them a dot segment.
bool is_repo_full_name(std::string_view name);

/// The text for a repository name that may not go into an API path.
inline constexpr char kBadRepoNameText[] = "仓库名格式不正确";

}  // namespace github
