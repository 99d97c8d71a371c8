// Deleting repositories on the double, and opening GitHub's pages with a recording browser.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "integration/github/github_world.h"

namespace {
namespace fs = std::filesystem;
using namespace github_test;
using test_support::git_text;
using test_support::invoke;
using test_support::invoke_json;
using test_support::Reply;

// Drives the commands that delete a GitHub repository, either through a workspace's origin or by a
// given name, and those that open a page in the browser. The deletion tests set up repositories
// and linked workspaces, invoke a command, then compare its reply with what is left behind: the
// bare repository, the origin remote, the recorded requests and the shell log. The browser tests
// put a script named xdg-open first on PATH; it runs on its own, so they poll the file it writes.
// Reply texts are largely compared whole, so a reworded message has to be changed here too.
constexpr char kForbiddenLinked[] =
    "GitHub 拒绝删除（403）：当前登录的 Token 没有 delete_repo 权限。请到「账号管理」重新「一键登录」一次（新版登录已申请删除权限）后再试；或到 GitHub 网页手动删除。";
// Differs from the text above only by the missing remark in brackets about the newer sign-in, so
// the two commands cannot share one constant.
constexpr char kForbiddenNamed[] =
    "GitHub 拒绝删除（403）：当前登录的 Token 没有 delete_repo 权限。请到「账号管理」重新「一键登录」一次后再试；或到 GitHub 网页手动删除。";

class Delete : public GithubWorld {
 protected:
  // The origin is an ordinary github.com address because the command takes the repository's name
  // from it; the repository itself lies where bare() says. The counter gives each call its own
  // folder, so a test can link several workspaces to one repository.
  fs::path linked(const std::string& full_name) {
    bare(full_name, true);
    const auto ws = workspace("ws-" + std::to_string(counter_++));
    test_support::git(ws, {"remote", "add", "origin", "https://github.com/" + full_name + ".git"});
    return ws;
  }
  // A missing origin makes git fail, which is the answer wanted here, not an error of the test.
  bool has_origin(const fs::path& ws) { return test_support::git(ws, {"remote", "get-url", "origin"}, true).ok; }
  int counter_ = 0;
};

TEST_F(Delete, DeletingALinkedRepositoryUnlinksTheWorkspaceAndKeepsItsHistory) {
  sign_in();
  const auto ws = linked("tester/proj");
  // Taken before the deletion and compared afterwards: only the remote may go, the commits stay.
  const std::string head = git_text(ws, {"rev-parse", "HEAD"});
  EXPECT_EQ(invoke_json("backup_github_delete_repo", {{"path", ws.string()}}),
            (core::Json{{"deleted", true},
                        {"message", "云端仓库 tester/proj 已删除；本地代码与备份历史不受影响，已解除关联"},
                        {"repo", "tester/proj"}}));
  EXPECT_FALSE(fs::exists(bare("tester/proj")));
  EXPECT_FALSE(has_origin(ws));
  EXPECT_EQ(git_text(ws, {"rev-parse", "HEAD"}), head);
  const auto deleted = requests_to("DELETE", "/repos/tester/proj");
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0]["headers"]["authorization"], std::string("Bearer ") + kToken);
  EXPECT_EQ(test_support::shell_log_messages(),
            std::vector<std::string>{"backup_github_delete_repo: " + ws.string() + " deleted tester/proj"});
}

TEST_F(Delete, GithubsAnswersDecideForBothDeletions) {
  sign_in();
  // One row is one status from GitHub with the reply of each command. A 404 counts as deleted,
  // since the repository is gone either way, but only the linked command mentions that it was not
  // found.
  const struct {
    int status;
    std::string linked_reply;  // the message, or the error text
    std::string named_reply;
    bool deleted;
  } cases[] = {
      {404, "云端仓库 tester/proj 已删除（GitHub 上已找不到该仓库，可能之前已被删除）；本地代码与备份历史不受影响，已解除关联",
       "云端仓库 tester/proj 已删除", true},
      {401, "Token 无效或已过期，请到「账号管理」重新登录", "Token 无效或已过期，请到「账号管理」重新登录", false},
      {403, kForbiddenLinked, kForbiddenNamed, false},
      {500, "删除失败（HTTP 500）：" + std::string(300, 'e') + "…", "删除失败（HTTP 500）：" + std::string(300, 'e') + "…", false},
  };
  for (const auto& c : cases) {
    // One scripted answer serves both deletions below. Its text has 320 letters, so the 500 row
    // shows the cut: 300 letters and an ellipsis.
    script({{"answers", {{"DELETE /repos/tester/proj", {{{"status", c.status}, {"text", std::string(320, 'e')}}}}}}});
    // A new workspace for each row, because a row that counts as deleted takes the origin away.
    const auto ws = linked("tester/proj");
    const auto by_path = invoke("backup_github_delete_repo", {{"path", ws.string()}});
    const auto by_name = invoke("backup_github_delete_repo_name", {{"repo", "tester/proj"}});
    if (c.deleted) {
      EXPECT_EQ(core::Json::parse(by_path.text)["message"], c.linked_reply);
      EXPECT_EQ(core::Json::parse(by_name.text)["message"], c.named_reply);
    } else {
      EXPECT_EQ(by_path.kind, Reply::Kind::Error) << c.status;
      EXPECT_EQ(by_path.text, c.linked_reply) << c.status;
      EXPECT_EQ(by_name.text, c.named_reply) << c.status;
    }
    // The link follows the outcome: it goes with a 404 and survives 401, 403 and 500, so the user
    // can try again.
    EXPECT_EQ(has_origin(ws), !c.deleted) << c.status;
  }
  // With the connection dropped there is no status to judge, and the reply carries curl's own
  // error line instead.
  script({{"answers", {{"DELETE /repos/tester/proj", {{{"drop", true}}}}}}});
  EXPECT_EQ(invoke("backup_github_delete_repo_name", {{"repo", "tester/proj"}}).text, "无法连接 GitHub：curl: (56) Recv failure: Connection reset by peer");
}

TEST_F(Delete, DeletingByNameTrimsAndTouchesNoWorkspace) {
  sign_in();
  const auto ws = linked("tester/proj");
  // The blanks and the line break are cut off before the name is used, so the request, the message
  // and the "repo" field all hold "tester/proj".
  EXPECT_EQ(invoke_json("backup_github_delete_repo_name", {{"repo", "  tester/proj \n"}}),
            (core::Json{{"deleted", true}, {"message", "云端仓库 tester/proj 已删除"}, {"repo", "tester/proj"}}));
  EXPECT_FALSE(fs::exists(bare("tester/proj")));
  // The command is given no path, so a workspace that pointed at the repository keeps its origin
  // although the repository is gone.
  EXPECT_TRUE(has_origin(ws));
  EXPECT_EQ(test_support::shell_log_messages(), std::vector<std::string>{"backup_github_delete_repo_name: deleted tester/proj"});

  // A path beyond owner/repo would have the DELETE remove something inside a repository (a
  // webhook, a branch) instead of a repository; a bare name names no repository at all, and its
  // 404 must not read as a deletion.
  for (const std::string name : {"", "   ", "a b", "owner/../x", "仓库", "o/r?x", "o/r#x", "tester/proj/hooks/1",
                                 "tester/proj/git/refs/heads/main", "justname", " proj ", "tester/", "/proj", "/"}) {
    EXPECT_EQ(invoke("backup_github_delete_repo_name", {{"repo", name}}).text, "仓库名格式不正确") << name;
  }
  // Still the single request of the first deletion.
  EXPECT_EQ(requests_to("DELETE", "/repos/tester/proj").size(), 1u);
  // The name that follows is well formed, so the missing token is the only thing left to stop it.
  store("GITHUB_TOKEN", std::nullopt);
  EXPECT_EQ(invoke("backup_github_delete_repo_name", {{"repo", "tester/x"}}).text, "尚未配置 GitHub Token");
}

// curl collapses a "." or ".." segment of the path before it sends the request, so each of these
// would delete another thing than the name says ("./proj" sends DELETE /repos/proj).
TEST_F(Delete, ANameWithADotSegmentSendsNoRequest) {
  // Signed in and with an existing repository, so that neither a missing token nor a missing
  // target can be what stops these names.
  sign_in();
  bare("tester/proj", true);
  for (const std::string name : {"./r", "r/.", "./.", "../r", "tester/..", "./proj", " proj/. "}) {
    EXPECT_EQ(invoke("backup_github_delete_repo_name", {{"repo", name}}).text, "仓库名格式不正确") << name;
  }
  // Compares the whole list instead of one path: a collapsed name would be sent under a different
  // path, where a search for the expected one would not see it.
  EXPECT_EQ(requests(), std::vector<core::Json>{});
  EXPECT_TRUE(fs::exists(bare("tester/proj")));
}

// Each step repairs just what the previous refusal named: a folder without backup, no origin, an
// origin elsewhere, no token. There is no sign_in(), so the token is the last obstacle and no
// request is ever sent.
TEST_F(Delete, ALinkedDeletionRefusesInItsOrder) {
  fs::create_directories(root_ / "plain");
  EXPECT_EQ(invoke("backup_github_delete_repo", {{"path", (root_ / "plain").string()}}).text, "此目录还没有开启代码备份");
  const auto ws = workspace("lone");
  EXPECT_EQ(invoke("backup_github_delete_repo", {{"path", ws.string()}}).text, "此工作区还没有关联 GitHub 仓库");
  test_support::git(ws, {"remote", "add", "origin", "https://gitlab.com/x/y.git"});
  EXPECT_EQ(invoke("backup_github_delete_repo", {{"path", ws.string()}}).text, "origin 不是 GitHub 远程，无法在 GitHub 上删除");
  test_support::git(ws, {"remote", "set-url", "origin", "https://github.com/x/y.git"});
  EXPECT_EQ(invoke("backup_github_delete_repo", {{"path", ws.string()}}).text, "尚未配置 GitHub Token");
  EXPECT_TRUE(requests().empty());
}

// The name comes from the workspace's own git configuration, which anything that writes the
// workspace can change: only owner/repo, without a dot segment, may reach the DELETE request.
TEST_F(Delete, AnOriginPathBeyondOwnerAndRepoDeletesNothing) {
  sign_in();
  const auto ws = workspace("odd");
  // Some of these turn bad only once the ".git" ending is dropped: "tester/..git" leaves
  // "tester/." and "./..git" leaves "./.", so the segments must be checked after that cut.
  for (const std::string url : {"https://github.com/tester/proj/hooks/1", "https://github.com/tester/../orgs/acme",
                                "https://github.com/tester/proj?x", "https://github.com/proj",
                                "https://github.com/./proj.git", "https://github.com/tester/..git",
                                "https://github.com/tester/.", "git@github.com:./..git"}) {
    // In the first round there is no origin to remove yet, so this call is allowed to fail.
    test_support::git(ws, {"remote", "remove", "origin"}, true);
    test_support::git(ws, {"remote", "add", "origin", url});
    EXPECT_EQ(invoke("backup_github_delete_repo", {{"path", ws.string()}}).text,
              "origin 不是 GitHub 远程，无法在 GitHub 上删除")
        << url;
    EXPECT_TRUE(has_origin(ws));
  }
  EXPECT_TRUE(requests().empty());
}

// A browser that records the URL it is asked to open.
class Open : public GithubWorld {
 protected:
  // The base set-up comes first because root_ is used here. The script appends one line per
  // argument, and the quoted "$@" keeps an address with a space on a single line.
  void SetUp() override {
    GithubWorld::SetUp();
    const fs::path bin = root_ / "browser";
    test_support::write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened_file().string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // Put in front, the script wins over an installed xdg-open, while git and the shell are still
    // found behind it.
    setenv("PATH", (bin.string() + ":" + getenv("PATH")).c_str(), 1);
  }
  fs::path opened_file() const { return root_ / "opened.txt"; }
  /// The URLs opened so far (the opener runs on its own: wait for `count` of them). Openers
  /// started close together may write in any order: a test that checks the order waits for
  /// each before it starts the next.
  std::string opened(std::size_t count) {
    // Waits at most about 5 seconds, 500 rounds of 10 ms. A line counts only with its line break,
    // so a half-written address is not taken for a finished one.
    for (int i = 0; i < 500; ++i) {
      const auto text = test_support::read_file(opened_file()).value_or("");
      if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= count) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // When time runs out, whatever was written is returned, and the caller's comparison shows what
    // is missing.
    return test_support::read_file(opened_file()).value_or("");
  }
};

TEST_F(Open, OpensTheRepositoryOrACommitPage) {
  const auto ws = workspace("proj");
  test_support::git(ws, {"remote", "add", "origin", "git@github.com:tester/proj.git"});
  std::size_t count = 0;
  // A blank hash means the repository's page; " abc123 " is trimmed and leads to /commit/abc123.
  // The SSH form of the origin becomes an https address.
  for (const std::string hash : {"", "   ", " abc123 "}) {
    EXPECT_EQ(invoke("backup_github_open", {{"path", ws.string()}, {"hash", hash}}).kind, Reply::Kind::Nothing);
    opened(++count);  // each opener has written before the next starts, so the order is theirs
  }
  EXPECT_EQ(opened(3),
            "https://github.com/tester/proj\nhttps://github.com/tester/proj\nhttps://github.com/tester/proj/commit/abc123\n");
  // Git would accept this as a revision, but it is no commit hash and is refused.
  EXPECT_EQ(invoke("backup_github_open", {{"path", ws.string()}, {"hash", "HEAD~1"}}).text, "无效的提交号");
  EXPECT_TRUE(test_support::shell_log_messages().empty());
}

TEST_F(Open, NeedsAGithubOrigin) {
  const auto ws = workspace("proj");
  EXPECT_EQ(invoke("backup_github_open", {{"path", ws.string()}, {"hash", ""}}).text, "尚未关联 GitHub 仓库");
  EXPECT_EQ(invoke("backup_github_open", {{"path", (root_ / "missing").string()}, {"hash", ""}}).text, "尚未关联 GitHub 仓库");
  test_support::git(ws, {"remote", "add", "origin", "https://gitlab.com/x/y.git"});
  EXPECT_EQ(invoke("backup_github_open", {{"path", ws.string()}, {"hash", ""}}).text, "origin 不是 GitHub 远程");
  // An empty hash is valid, a missing one is not, and that is reported ahead of the unsuitable
  // origin.
  EXPECT_TRUE(invoke("backup_github_open", {{"path", ws.string()}}).text.starts_with("invalid args `hash`"));
}

TEST_F(Open, OpenUrlTakesOnlyHttpAndHttps) {
  // The scheme is matched in lower case from the very first character: capitals or a leading blank
  // are refused, not corrected.
  for (const std::string url : {"HTTPS://github.com", " https://github.com", "/etc/passwd", "file:///etc/passwd",
                                "ssh://git@github.com/o/r", "javascript:alert(1)", ""}) {
    const auto reply = invoke("open_url", {{"url", url}});
    EXPECT_EQ(reply.kind, Reply::Kind::Error) << url;
    EXPECT_EQ(reply.text, "仅支持 http/https 链接") << url;
  }
  std::size_t count = 0;
  // Nothing after the scheme is examined: an address without a host and one with a space both
  // reach the browser unchanged.
  for (const std::string url : {"http://", "https://github.com/settings/developers", "http://example.invalid:8080/a b"}) {
    EXPECT_EQ(invoke("open_url", {{"url", url}}).kind, Reply::Kind::Nothing) << url;
    opened(++count);
  }
  EXPECT_EQ(opened(3), "http://\nhttps://github.com/settings/developers\nhttp://example.invalid:8080/a b\n");
}

TEST_F(Open, ABrowserThatCannotStartIsReported) {
  // Replaces PATH altogether, so the recording script is not found either and the start itself
  // fails.
  test_support::ScopedEnv path("PATH", (root_ / "nowhere").string());
  EXPECT_EQ(invoke("open_url", {{"url", "https://github.com"}}).text,
            "打开浏览器失败：No such file or directory (os error 2)");
}

}  // namespace
