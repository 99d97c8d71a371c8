/*
 * Turns GitHub names into URLs and back, and decides which names may go into a URL or an API path.
 * The URL builders join text without checking it, so callers pass names that the checks here have
 * accepted. Both directions take their prefixes from the same two helpers, so a URL built here for
 * an accepted owner/repo reads back to a full name. Nothing here keeps state.
 */
#include "github/repo_names.h"

#include <array>

#include "core/text.h"

namespace github {
namespace {

bool is_ascii_alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

std::string web_prefix(std::string_view scheme) { return std::string(scheme) + "://" + std::string(kWebHost) + "/"; }

std::string ssh_prefix() { return "git@" + std::string(kWebHost) + ":"; }

}  // namespace

std::string github_repo_from_remote(std::string_view url) {
  std::string_view rest = core::trim(url);
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (core::ends_with(rest, ".git")) rest.remove_suffix(4);
  const std::array<std::string, 3> prefixes = {web_prefix("https"), web_prefix("http"), ssh_prefix()};
  for (const auto& prefix : prefixes) {
    if (!core::starts_with(rest, prefix)) continue;
    // Anything that writes the workspace can write its origin, and git and curl collapse "." and
    // ".." segments before they send a path: only exactly owner/repo names the repository that a
    // push, a fetch or a request would reach.
    const std::string_view name = rest.substr(prefix.size());
    return is_repo_full_name(name) ? std::string(name) : std::string();
  }
  return {};
}

bool is_ssh_github_remote(std::string_view url) { return core::starts_with(core::trim(url), ssh_prefix()); }

std::string repo_remote_url(std::string_view full_name) {
  return web_prefix("https") + std::string(full_name) + ".git";
}

std::string repo_ssh_url(std::string_view full_name) { return ssh_prefix() + std::string(full_name) + ".git"; }

std::string repo_page_url(std::string_view full_name) { return web_prefix("https") + std::string(full_name); }

std::string commit_page_url(std::string_view full_name, std::string_view commit_id) {
  return repo_page_url(full_name) + "/commit/" + std::string(commit_id);
}

std::string github_repo_name_from_title(std::string_view title) {
  const std::string_view trimmed = core::trim(title);
  std::string name;
  for (std::size_t at = 0; at < trimmed.size(); ++at) {
    const char c = trimmed[at];
    const auto byte = static_cast<unsigned char>(c);
    // The bytes after the first of a multi-byte character belong to the same "-".
    if ((byte & 0xC0) == 0x80) continue;
    // A multi-byte character comes here only with its first byte, which is not ASCII, so it adds
    // one hyphen: "é x" becomes "--x", then "x" once the ends are trimmed.
    name += is_ascii_alnum(c) || c == '-' || c == '.' || c == '_' ? c : '-';
  }
  const auto first = name.find_first_not_of('-');
  if (first == std::string::npos) return "workspace-backup";
  name = name.substr(first, name.find_last_not_of('-') - first + 1);
  // Only ASCII is left by now, so cutting at 60 bytes cannot split a character.
  if (name.size() > 60) name.resize(60);
  return name;
}

bool is_github_account_name(std::string_view name) {
  if (name.empty() || name.size() > 39 || name.front() == '-' || name.back() == '-') return false;
  for (std::size_t at = 0; at < name.size(); ++at) {
    // Reading at + 1 stays inside the name because the check above refused a hyphen at the end.
    if (name[at] == '-' ? name[at + 1] == '-' : !is_ascii_alnum(name[at])) return false;
  }
  return true;
}

bool is_valid_repo_path_name(std::string_view name) {
  if (name.empty() || name.find("..") != std::string_view::npos) return false;
  for (const char c : name) {
    if (!is_ascii_alnum(c) && c != '-' && c != '.' && c != '/' && c != '_') return false;
  }
  return true;
}

bool is_dot_segment(std::string_view segment) { return segment == "." || segment == ".."; }

bool is_repo_full_name(std::string_view name) {
  const auto slash = name.find('/');
  // The test for npos must come before slash + 1, which would wrap to 0. For "a/b" the slash is at
  // 1, 2 is less than 3 and no second slash follows. A lone "." as owner or repo passes the path
  // check, so the dot segments are tested apart.
  return is_valid_repo_path_name(name) && slash != 0 && slash != std::string_view::npos &&
         slash + 1 < name.size() && name.find('/', slash + 1) == std::string_view::npos &&
         !is_dot_segment(name.substr(0, slash)) && !is_dot_segment(name.substr(slash + 1));
}

}  // namespace github
