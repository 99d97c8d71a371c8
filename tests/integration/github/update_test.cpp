// The fast-forward update against the double's git server.

#include <gtest/gtest.h>

#include "core/base64.h"
#include "integration/github/github_world.h"

namespace {
namespace fs = std::filesystem;
using namespace github_test;
using test_support::git;
using test_support::git_text;
using test_support::invoke;
using test_support::invoke_json;
using test_support::Reply;

class Update : public GithubWorld {
 protected:
  void SetUp() override {
    GithubWorld::SetUp();
    // A repository anyone may read, so that the fetch needs no credentials.
    script({{"private", false}});
    // The repository on GitHub starts with the workspace's history (pushed as the app does).
    bare("tester/proj", true);
    ws_ = workspace("proj");
    git(ws_, {"remote", "add", "origin", "https://github.com/tester/proj.git"});
    git_as_owner(ws_, {"push", "-q", "-u", "origin", "main"});
    // Another machine's clone of the same repository.
    other_ = root_ / "other";
    git_as_owner(root_.path(), {"clone", "-q", "https://github.com/tester/proj.git", other_.string()});
  }
  /// n new commits pushed from the other clone.
  void commits_on_github(int n) {
    for (int i = 0; i < n; ++i) {
      test_support::write_file(other_ / ("theirs" + std::to_string(i)), "t\n");
      test_support::commit_all(other_, "theirs " + std::to_string(i));
    }
    git_as_owner(other_, {"push", "-q", "origin", "main"});
  }
  void local_commits(int n) {
    for (int i = 0; i < n; ++i) {
      test_support::write_file(ws_ / ("mine" + std::to_string(i)), "m\n");
      test_support::commit_all(ws_, "mine " + std::to_string(i));
    }
  }
  std::string head() { return git_text(ws_, {"rev-parse", "HEAD"}); }
  fs::path ws_;
  fs::path other_;
};

TEST_F(Update, FastForwardsWhenOnlyGithubHasNewCommits) {
  sign_in();
  commits_on_github(3);
  const auto reply = invoke_json("backup_update", {{"path", ws_.string()}});
  const std::string short_head = git_text(ws_, {"rev-parse", "--short", "HEAD"});
  EXPECT_EQ(reply, (core::Json{{"ahead", 0},
                               {"behind", 3},
                               {"head", short_head},
                               {"message", "已更新到最新：拉取了云端 3 个提交（当前 " + short_head + "）"},
                               {"updated", true}}));
  EXPECT_EQ(head(), git_text(other_, {"rev-parse", "HEAD"}));
  EXPECT_EQ(test_support::shell_log_messages(),
            std::vector<std::string>{"backup_update: " + ws_.string() + " -> " + short_head + " (behind=3)"});
}

TEST_F(Update, ATagNamedLikeTheBranchChangesNothing) {
  sign_in();
  git(ws_, {"tag", "main"});
  commits_on_github(2);
  const auto reply = invoke_json("backup_update", {{"path", ws_.string()}});
  EXPECT_EQ(reply["updated"], true) << reply;
  EXPECT_EQ(reply["behind"], 2);
  EXPECT_EQ(head(), git_text(other_, {"rev-parse", "HEAD"}));
}

TEST_F(Update, ReportsWhatIsAheadAndChangesNothing) {
  sign_in();
  EXPECT_EQ(invoke_json("backup_update", {{"path", ws_.string()}}),
            (core::Json{{"ahead", 0}, {"behind", 0}, {"message", "已是最新：本地与云端一致"}, {"updated", false}}));
  local_commits(2);
  const std::string before = head();
  EXPECT_EQ(invoke_json("backup_update", {{"path", ws_.string()}}),
            (core::Json{{"ahead", 2},
                        {"behind", 0},
                        {"message", "已是最新：云端没有新提交（本地领先 2 个提交，用「提交」或「同步」推送即可）"},
                        {"updated", false}}));
  EXPECT_EQ(head(), before);
  EXPECT_EQ(test_support::shell_log_messages().back(), "backup_update: " + ws_.string() + " up-to-date (ahead=2)");
}

TEST_F(Update, RefusesADivergence) {
  sign_in();
  commits_on_github(1);
  local_commits(2);
  const std::string before = head();
  const auto reply = invoke("backup_update", {{"path", ws_.string()}});
  EXPECT_EQ(reply.kind, Reply::Kind::Error);
  EXPECT_EQ(reply.text,
            "本地与云端都有新提交（本地领先 2、云端领先 1），为避免意外合并暂不自动更新。请先「提交」并同步推送本地改动，再到 GitHub 网页处理分叉。");
  EXPECT_EQ(head(), before);
  EXPECT_TRUE(test_support::shell_log_messages().empty());
}

TEST_F(Update, LocalChangesInTheWayGiveGitsText) {
  sign_in();
  commits_on_github(1);
  test_support::write_file(ws_ / "theirs0", "my own untracked file\n");
  const auto reply = invoke("backup_update", {{"path", ws_.string()}});
  EXPECT_EQ(reply.kind, Reply::Kind::Error);
  EXPECT_NE(reply.text.find("theirs0"), std::string::npos) << reply.text;
}

// A repository that this program created is private: a machine without other git credentials
// can fetch it only with the stored token, given as for a push.
TEST_F(Update, APrivateRepositoryIsFetchedWithTheStoredToken) {
  script({{"private", true}});
  commits_on_github(2);
  const auto signed_out = invoke("backup_update", {{"path", ws_.string()}});
  EXPECT_EQ(signed_out.text, "fatal: could not read Username for 'https://github.com': terminal prompts disabled")
      << "without a stored token git's own credential handling decides";

  sign_in();
  const auto reply = invoke_json("backup_update", {{"path", ws_.string()}});
  EXPECT_EQ(reply["updated"], true) << reply;
  EXPECT_EQ(reply["behind"], 2);
  EXPECT_EQ(head(), git_text(other_, {"rev-parse", "HEAD"}));
  const auto fetches = requests_to("POST", "/tester/proj.git/git-upload-pack");
  ASSERT_FALSE(fetches.empty());
  EXPECT_EQ(fetches.back()["headers"]["authorization"],
            "Basic " + core::base64_encode(std::string("x-access-token:") + kToken));
  for (const auto& args : calls("git")) {
    for (const auto& arg : args) EXPECT_EQ(arg.find(kToken), std::string::npos) << arg;
  }
  EXPECT_EQ(token_leaks(), std::vector<std::string>{});

  // The fetch's error text is masked as the push's is.
  script({{"private", true},
          {"answers", {{"GET /tester/proj.git/info/refs", {{{"status", 400}, {"text", std::string("refused ") + kToken}}}}}}});
  const auto refused = invoke("backup_update", {{"path", ws_.string()}});
  EXPECT_EQ(refused.kind, Reply::Kind::Error);
  EXPECT_EQ(refused.text.find(kToken), std::string::npos) << refused.text;
}

// A fetch that stalls ends through git's low-speed limit in every attempt, and the update answers.
TEST_F(Update, AStalledFetchEndsThroughGitsLowSpeedLimitAndTheUpdateAnswers) {
  sign_in();
  script({{"private", false}, {"answers", {{"GET /tester/proj.git/info/refs", {{{"stall", true}}}}}}});
  const std::string before = head();
  const auto reply = invoke("backup_update", {{"path", ws_.string()}}, {{"GITHUB_DOUBLE_LOW_SPEED_TIME", "2"}});
  EXPECT_EQ(reply.kind, Reply::Kind::Error);
  EXPECT_FALSE(reply.text.empty());
  const std::vector<std::string> limit = {"GIT_HTTP_LOW_SPEED_LIMIT=1", "GIT_HTTP_LOW_SPEED_TIME=120"};
  EXPECT_EQ(git_low_speed_with("fetch"), std::vector<std::vector<std::string>>(4, limit));
  EXPECT_EQ(head(), before);
}

TEST_F(Update, RefusesInItsOrder) {
  fs::create_directories(root_ / "plain");
  EXPECT_EQ(invoke("backup_update", {{"path", (root_ / "plain").string()}}).text, "此目录还没有开启代码备份");
  const auto lone = workspace("lone");
  EXPECT_EQ(invoke("backup_update", {{"path", lone.string()}}).text,
            "尚未关联 GitHub 仓库：可在工作区右键选「创建 GitHub 私有仓库并推送」");
  git(lone, {"remote", "add", "origin", "https://gitlab.com/x/y.git"});
  EXPECT_EQ(invoke("backup_update", {{"path", lone.string()}}).text, "origin 不是 GitHub 远程，无法更新");
}

TEST_F(Update, AnSshOriginIsFetchedWithTheUsersOwnKeys) {
  sign_in();
  git(ws_, {"remote", "set-url", "origin", "git@github.com:tester/proj.git"});
  // A stand-in for ssh that records what it was given and what it found in its environment.
  const fs::path ssh = root_ / "ssh";
  test_support::write_file(ssh, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (root_ / "ssh-args").string() + "'\nenv > '" +
                                    (root_ / "ssh-env").string() + "'\necho 'ssh: no keys here' >&2\nexit 255\n");
  fs::permissions(ssh, fs::perms::owner_all);
  test_support::ScopedEnv ssh_command("GIT_SSH_COMMAND", ssh.string());
  const auto reply = invoke("backup_update", {{"path", ws_.string()}});
  EXPECT_EQ(reply.kind, Reply::Kind::Error);
  EXPECT_NE(reply.text.find("ssh: no keys here"), std::string::npos) << reply.text;
  EXPECT_NE(test_support::read_file(root_ / "ssh-args").value_or("").find("git@github.com"), std::string::npos);
  const std::string env = test_support::read_file(root_ / "ssh-env").value_or("");
  EXPECT_EQ(env.find("GIT_CONFIG_COUNT"), std::string::npos) << "no token for a fetch over SSH";
  EXPECT_EQ(env.find(kToken), std::string::npos);
}

// The fetch names the ref it updates, so a repository without fetch refspecs of its own (or
// with other ones) still compares with what GitHub holds now.
TEST_F(Update, WithoutAFetchRefspecTheUpdateStillSeesNewCommits) {
  sign_in();
  git(ws_, {"config", "--unset-all", "remote.origin.fetch"});
  commits_on_github(1);
  const auto reply = invoke_json("backup_update", {{"path", ws_.string()}});
  EXPECT_EQ(reply["updated"], true) << reply;
  EXPECT_EQ(reply["behind"], 1);
  EXPECT_EQ(head(), git_text(other_, {"rev-parse", "HEAD"}));
  const auto fetches = git_calls_with("fetch");
  ASSERT_FALSE(fetches.empty());
  EXPECT_EQ(fetches.back().back(), "+refs/heads/main:refs/remotes/origin/main");
}

// The fetch goes to the URL built from the name that was checked, not to the origin's own text:
// an origin with a no-break space at its end, which the check trims, fetches the repository.
TEST_F(Update, TheFetchGoesToTheUrlOfTheCheckedName) {
  script({{"private", true}});
  sign_in();
  git(ws_, {"remote", "set-url", "origin", "https://github.com/tester/proj.git\u00a0"});
  commits_on_github(1);
  const auto reply = invoke_json("backup_update", {{"path", ws_.string()}});
  EXPECT_EQ(reply["updated"], true) << reply;
  for (const auto& request : requests()) {
    EXPECT_TRUE(request["path"].get<std::string>().starts_with("/tester/proj.git/")) << request["path"];
  }
  EXPECT_EQ(git_calls_with("fetch").back().at(3), "https://github.com/tester/proj.git");
}

// A rewrite of the repository's URL in its own configuration would fetch, with the token,
// from another host: the update says so and fetches nothing.
TEST_F(Update, ARewriteOfTheUrlItFetchesIsRefusedAndNothingIsFetched) {
  script({{"private", true}});
  sign_in();
  const std::string elsewhere = start_other_host();
  ASSERT_FALSE(elsewhere.empty());
  git(ws_, {"remote", "set-url", "origin", "https://github.com/tester/proj"});
  git(ws_, {"config", "url." + elsewhere + "x.git.insteadOf", "https://github.com/tester/proj.git"});
  const auto reply = invoke("backup_update", {{"path", ws_.string()}});
  EXPECT_EQ(reply.kind, Reply::Kind::Error);
  EXPECT_EQ(reply.text, "此工作区的 Git 配置（url.*.insteadOf 或 pushInsteadOf）把 https://github.com/tester/proj.git 改写到了 " +
                            elsewhere + "x.git：为免代码与 GitHub Token 发往别处，未拉取。请检查该仓库的 .git/config");
  EXPECT_TRUE(other_host_requests().empty());
  EXPECT_TRUE(git_calls_with("fetch").empty());
}

}  // namespace
