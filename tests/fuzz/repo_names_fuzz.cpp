// The full name read back from a git remote URL, the URLs built from it, and the repository name
// made from a workspace title.
#include <string>

#include "core/text.h"
#include "fuzz_support.h"
#include "github/repo_names.h"

namespace {

bool is_name_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Remote URLs and titles are text (git's output and the page's arguments are UTF-8).
  const std::string text = core::lossy_utf8(fuzz::as_text(data, size));

  const std::string full_name = github::github_repo_from_remote(text);
  if (!full_name.empty()) {
    const std::string_view trimmed = core::trim(text);
    fuzz::expect(trimmed.find(full_name) != std::string_view::npos, "full name not taken from the URL");
    fuzz::expect(github::is_repo_full_name(full_name), "a remote read as a name that is no full name");
    fuzz::expect(github::github_repo_from_remote(github::repo_remote_url(full_name)) == full_name,
                 "the remote URL of a read name does not read back");
  }
  // A full name is read back from the remote URL built from it, in each accepted form; any other
  // text names no repository.
  const std::string read_back = github::is_repo_full_name(text) ? text : std::string();
  fuzz::expect(github::github_repo_from_remote(github::repo_remote_url(text)) == read_back,
               "HTTPS remote does not read back");
  fuzz::expect(github::github_repo_from_remote("git@github.com:" + text + ".git") == read_back,
               "SSH remote does not read back");
  fuzz::expect(github::github_repo_from_remote("\t http://github.com/" + text + ".git//\n") == read_back,
               "HTTP remote with blanks and slashes around it does not read back");

  if (github::is_repo_full_name(text)) {
    fuzz::expect(github::is_valid_repo_path_name(text), "a full name is no valid path name");
    fuzz::expect(text.find('/') == text.rfind('/'), "a full name with more than one slash");
  }
  if (github::is_valid_repo_path_name(text)) {
    for (const char c : text) fuzz::expect(is_name_character(c) || c == '/', "a path name with another character");
    fuzz::expect(text.find("..") == std::string::npos, "a path name with \"..\"");
  }

  const std::string name = github::github_repo_name_from_title(text);
  fuzz::expect(!name.empty() && name.size() <= 60, "repository name empty or longer than 60");
  fuzz::expect(name.front() != '-', "repository name starts with a hyphen");
  for (const char c : name) fuzz::expect(is_name_character(c), "repository name with another character");
  if (name.back() != '-') {
    fuzz::expect(github::github_repo_name_from_title(name) == name, "a made name is not its own name");
  }
  return 0;
}
