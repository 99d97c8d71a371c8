#include "github/repo_names.h"

#include <gtest/gtest.h>

namespace {

TEST(RepoFromRemote, AcceptsTheThreeGithubFormsOnly) {
  const struct {
    std::string url;
    std::string full_name;
  } cases[] = {
      {"https://github.com/owner/repo.git/", "owner/repo"},
      {"https://github.com/owner/repo.git", "owner/repo"},
      {"https://github.com/owner/repo", "owner/repo"},
      {"http://github.com/owner/repo.git", "owner/repo"},
      {"git@github.com:owner/repo.git", "owner/repo"},
      {"  https://github.com/owner/repo.git \n", "owner/repo"},
      {"https://github.com/owner/repo///", "owner/repo"},
      {"https://github.com/owner/repo.git.git", "owner/repo.git"},
      {"https://github.com/owner/repo.GIT", "owner/repo.GIT"},
      {"https://github.com/", ""},
      {"https://github.com", ""},
      {"https://gitlab.com/owner/repo.git", ""},
      {"https://GitHub.com/owner/repo.git", ""},
      {"ssh://git@github.com/owner/repo.git", ""},
      {"https://github.com.evil.example/owner/repo", ""},
      {"/srv/git/repo.git", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(github::github_repo_from_remote(c.url), c.full_name) << c.url;
}

// git and curl collapse "." and ".." segments of a URL path before they send it, so an origin
// whose rest is not exactly owner/repo would have the push, the fetch or a request reach another
// repository than the one it names: such an origin names no repository.
TEST(RepoFromRemote, NamesARepositoryOnlyForExactlyOwnerSlashRepo) {
  const struct {
    std::string url;
    std::string full_name;
  } cases[] = {
      {"https://github.com/tester/r/../x", ""},
      {"https://github.com/tester/r/../x.git", ""},
      {"git@github.com:tester/r/../../e/x.git", ""},
      {"https://github.com/r/../x", ""},
      {"https://github.com/r/./", ""},
      {"https://github.com/r/.", ""},
      {"https://github.com/./r", ""},
      {"http://github.com/../r", ""},
      {"git@github.com:r/..", ""},
      {"https://github.com/tester/r/%2e%2e/x", ""},
      {"https://github.com/tester/%2E%2E", ""},
      {"https://github.com/%2e/r", ""},
      {"https://github.com/owner/repo/tree/main", ""},
      {"https://github.com/owner/repo/x", ""},
      {"https://github.com/owner//repo", ""},
      {"https://github.com/repo", ""},
      {"https://github.com//repo", ""},
      {"https://github.com/owner/re po", ""},
      {"https://github.com/owner/repo?x=1", ""},
      {"https://github.com/owner/repo#x", ""},
      {"https://github.com/仓库/名", ""},
      {"https://github.com/o/.github", "o/.github"},
      {"https://github.com/.o/r..git", ".o/r."},
      {"https://github.com/my-org/re.po_1.git", "my-org/re.po_1"},
      {"git@github.com:o/r", "o/r"},
  };
  for (const auto& c : cases) EXPECT_EQ(github::github_repo_from_remote(c.url), c.full_name) << c.url;
}

TEST(RepoFromRemote, OnlySshRemotesOnGithubCountAsSsh) {
  EXPECT_TRUE(github::is_ssh_github_remote(" git@github.com:o/r.git"));
  EXPECT_FALSE(github::is_ssh_github_remote("https://github.com/o/r.git"));
  EXPECT_FALSE(github::is_ssh_github_remote("ssh://git@github.com/o/r.git"));
  EXPECT_FALSE(github::is_ssh_github_remote("git@github.company.example:o/r.git"));
}

TEST(RepoUrls, AreBuiltOnGithubsWebHost) {
  EXPECT_EQ(github::repo_remote_url("o/r"), "https://github.com/o/r.git");
  EXPECT_EQ(github::repo_ssh_url("o/r"), "git@github.com:o/r.git");
  EXPECT_EQ(github::repo_page_url("o/r"), "https://github.com/o/r");
  EXPECT_EQ(github::commit_page_url("o/r", "abc123"), "https://github.com/o/r/commit/abc123");
  EXPECT_EQ(github::github_repo_from_remote(github::repo_remote_url("o/r")), "o/r");
}

TEST(RepoNameFromTitle, KeepsSafeAsciiAndHyphensTheRest) {
  const std::string seventy(70, 'a');
  const std::string hyphen_at_60 = std::string(59, 'b') + "-" + "cc";
  const struct {
    std::string title;
    std::string name;
  } cases[] = {
      {"  My Project (beta)  ", "My-Project--beta"},
      {"工作区一号", "workspace-backup"},
      {"", "workspace-backup"},
      {" \t ", "workspace-backup"},
      {"---", "workspace-backup"},
      {"-a.b_c-", "a.b_c"},
      {"中a文", "a"},
      {"a/b\\c", "a-b-c"},
      {"ümlaut", "mlaut"},
      {seventy, std::string(60, 'a')},
      {hyphen_at_60, std::string(59, 'b') + "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(github::github_repo_name_from_title(c.title), c.name) << c.title;
}

TEST(RepoPathNames, RefuseEverythingButTheSafeCharacters) {
  const struct {
    std::string name;
    bool path_name;
    bool full_name;
  } cases[] = {
      {"owner/repo", true, true},
      {"my-org/re.po_1", true, true},
      {"repo", true, false},
      {"o/r/hooks/1", true, false},
      {"/repo", true, false},
      {"owner/", true, false},
      {"", false, false},
      {"a b", false, false},
      {"owner/../x", false, false},
      {"..", false, false},
      // A URL path collapses a "." or ".." segment before it is sent: "./r" would reach
      // "/repos/r", "r/." "/repos/r/", "./." "/repos/".
      {"./r", true, false},
      {"r/.", true, false},
      {"./.", true, false},
      {"../r", false, false},
      {"o/..", false, false},
      {"o/.github", true, true},
      {".o/r.", true, true},
      {"o/r?x=1", false, false},
      {"o/r#x", false, false},
      {"仓库/名", false, false},
      {"o/r\n", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(github::is_valid_repo_path_name(c.name), c.path_name) << c.name;
    EXPECT_EQ(github::is_repo_full_name(c.name), c.full_name) << c.name;
  }
}

TEST(AccountNames, TakeLettersDigitsAndSingleInnerHyphensUpTo39) {
  const struct {
    std::string name;
    bool accepted;
  } cases[] = {
      {"acme", true},
      {"a", true},
      {"My-Org-2", true},
      {"0", true},
      {std::string(39, 'z'), true},
      {std::string(40, 'z'), false},
      {"", false},
      {"-acme", false},
      {"acme-", false},
      {"ac--me", false},
      {"ac me", false},
      {" acme", false},
      {"ac_me", false},
      {"ac.me", false},
      {"acme/repos", false},
      {"../repos/victim/project/forks?x=", false},
      {"组织", false},
  };
  for (const auto& c : cases) EXPECT_EQ(github::is_github_account_name(c.name), c.accepted) << c.name;
}

}  // namespace
