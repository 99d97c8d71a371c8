// Push and sync against the double's git server: the token's road, the proxy fallback, and the
// push of a selected commit.

#include <gtest/gtest.h>

#include <functional>

#include "core/base64.h"
#include "github/network_git.h"
#include "github/push.h"
#include "integration/github/github_world.h"

namespace {
namespace fs = std::filesystem;
using namespace github_test;
using test_support::git_text;
using test_support::invoke;
using test_support::invoke_json;
using test_support::Reply;

class PushSync : public GithubWorld {
 protected:
  void SetUp() override {
    GithubWorld::SetUp();
    bare("tester/proj", true);
    ws_ = workspace("proj");
    test_support::git(ws_, {"remote", "add", "origin", "https://github.com/tester/proj.git"});
  }
  std::string remote_head(const std::string& full_name = "tester/proj") {
    return git_text(root_.path(), {"--git-dir", bare(full_name).string(), "rev-parse", "main"});
  }
  /// The push runs of git, each as its arguments.
  std::vector<std::vector<std::string>> pushes() { return git_calls_with("push"); }
  /// The proxy of a recorded git run ("" for none).
  static std::string proxy_of(const std::vector<std::string>& args) {
    for (const auto& arg : args) {
      if (arg.starts_with("http.proxy=")) return arg.substr(11);
    }
    return "";
  }
  /// Every place where the token, or its Base64 form as the push header carries it, must not be.
  void expect_no_token_left(const std::vector<std::string>& replies) {
    const std::string base64 = core::base64_encode(std::string("x-access-token:") + kToken);
    for (const auto& program : {"git", "curl"}) {
      for (const auto& args : calls(program)) {
        for (const auto& arg : args) {
          EXPECT_EQ(arg.find(kToken), std::string::npos) << program << " argument " << arg;
          EXPECT_EQ(arg.find(base64), std::string::npos) << program << " argument " << arg;
        }
      }
    }
    for (const auto& reply : replies) {
      EXPECT_EQ(reply.find(kToken), std::string::npos) << reply;
      EXPECT_EQ(reply.find(base64), std::string::npos) << reply;
    }
    EXPECT_EQ(token_leaks(), std::vector<std::string>{});
  }
  fs::path ws_;
};

TEST_F(PushSync, APushCarriesTheTokenOnlyInItsAuthorizationHeader) {
  sign_in();
  const auto pushed = github::github_push(ws_.string(), "main", "tester/proj", kToken);
  ASSERT_TRUE(pushed.ok()) << pushed.error();
  EXPECT_EQ(remote_head(), git_text(ws_, {"rev-parse", "HEAD"}));
  const auto received = requests_to("POST", "/tester/proj.git/git-receive-pack");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]["headers"]["authorization"],
            "Basic " + core::base64_encode(std::string("x-access-token:") + kToken));
  ASSERT_EQ(pushes().size(), 1u);
  EXPECT_EQ(pushes()[0], (std::vector<std::string>{"-c", "core.quotepath=false", "push", "--no-progress", "-u",
                                                   "https://github.com/tester/proj.git", "refs/heads/main:refs/heads/main"}));
  // The upstream is the URL without credentials; the configuration holds no credentials.
  EXPECT_EQ(git_text(ws_, {"config", "branch.main.remote"}), "https://github.com/tester/proj.git");
  expect_no_token_left({});
}

TEST_F(PushSync, ARefusedTokenEndsThePushWithGitsTextAndNoPrompt) {
  script({{"token", "gho_the_one_github_knows"}});
  const auto pushed = github::github_push(ws_.string(), "main", "tester/proj", kToken);
  ASSERT_FALSE(pushed.ok());
  EXPECT_EQ(pushed.error(), "fatal: could not read Username for 'https://github.com': terminal prompts disabled");
  EXPECT_EQ(pushes().size(), 1u) << "no network marker: tried once";
  expect_no_token_left({pushed.error()});
}

TEST_F(PushSync, GitsErrorTextComesBackWithoutTheToken) {
  // A server that echoes what it was given, as some proxies do in their error pages.
  script({{"answers",
           {{"GET /tester/proj.git/info/refs", {{{"status", 400}, {"text", std::string("bad request for ") + kToken}}}}}}});
  const auto pushed = github::github_push(ws_.string(), "main", "tester/proj", kToken);
  ASSERT_FALSE(pushed.ok());
  EXPECT_EQ(pushed.error().find(kToken), std::string::npos) << pushed.error();
}

TEST_F(PushSync, OnlyNetworkFailuresRunThroughTheProxyList) {
  // A rejected push (the remote has a commit the workspace lacks) holds no marker: one attempt.
  const auto other = root_ / "other";
  git_as_owner(root_.path(), {"clone", "-q", "https://github.com/tester/proj.git", other.string()});
  test_support::write_file(other / "theirs.txt", "theirs\n");
  test_support::commit_all(other, "theirs");
  git_as_owner(other, {"push", "-q", "origin", "HEAD:main"});
  test_support::write_file(ws_ / "mine.txt", "mine\n");
  test_support::commit_all(ws_, "mine");
  const auto before = pushes().size();
  auto pushed = github::github_push(ws_.string(), "main", "tester/proj", kToken);
  ASSERT_FALSE(pushed.ok());
  EXPECT_NE(pushed.error().find("[rejected]"), std::string::npos) << pushed.error();
  EXPECT_EQ(pushes().size() - before, 1u);

  // A connection reset is a network failure: the no-proxy attempt and then the three ports.
  script({{"answers", {{"GET /tester/proj.git/info/refs", {{{"drop", true}}}}}}});
  const auto start = pushes().size();
  pushed = github::github_push(ws_.string(), "main", "tester/proj", kToken);
  ASSERT_FALSE(pushed.ok());
  EXPECT_TRUE(github::is_network_error(pushed.error())) << pushed.error();
  const auto attempts = pushes();
  ASSERT_EQ(attempts.size() - start, 4u);
  std::vector<std::string> proxies;
  for (std::size_t i = start; i < attempts.size(); ++i) proxies.push_back(proxy_of(attempts[i]));
  EXPECT_EQ(proxies, (std::vector<std::string>{"", "http://127.0.0.1:7897", "http://127.0.0.1:7890",
                                               "http://127.0.0.1:10809"}));
  EXPECT_EQ(attempts.back()[0], "-c");
  EXPECT_EQ(attempts.back()[1], "core.quotepath=false") << "the runner's own option stays first";
  EXPECT_EQ(attempts.back()[2], "-c");
  // The text says first why the direct attempt failed (the server dropped the connection), then
  // that the local proxies were tried too, with the last one's words (nothing listens there).
  const std::string& error = pushed.error();
  const auto first_line = error.substr(0, error.find('\n'));
  EXPECT_NE(first_line.find("fatal: unable to access 'https://github.com/tester/proj.git/'"), std::string::npos) << error;
  EXPECT_EQ(first_line.find("127.0.0.1 port"), std::string::npos) << "the direct attempt's cause comes first: " << error;
  EXPECT_NE(error.find("\n又经本机代理 http://127.0.0.1:7897、http://127.0.0.1:7890、http://127.0.0.1:10809 重试，均失败；最后一次："),
            std::string::npos) << error;
  EXPECT_NE(error.find("127.0.0.1 port 10809"), std::string::npos) << error;
}

// The double accepts the push's first request and never answers: git's own low-speed limit, which
// every network run of the program carries (shortened here by the test's own setting of the
// double's git wrapper), ends each attempt, and the command answers with the last one's text.
TEST_F(PushSync, AStalledPushEndsThroughGitsLowSpeedLimitAndTheSyncAnswers) {
  sign_in();
  script({{"answers", {{"GET /tester/proj.git/info/refs", {{{"stall", true}}}}}}});
  const auto reply = invoke("backup_github_sync", {{"path", ws_.string()}}, {{"GITHUB_DOUBLE_LOW_SPEED_TIME", "2"}});
  EXPECT_EQ(reply.kind, Reply::Kind::Error);
  EXPECT_TRUE(github::is_network_error(reply.text)) << reply.text;
  EXPECT_EQ(requests_to("GET", "/tester/proj.git/info/refs").size(), 1u) << "the first attempt reached the double";
  const std::vector<std::string> limit = {"GIT_HTTP_LOW_SPEED_LIMIT=1", "GIT_HTTP_LOW_SPEED_TIME=120"};
  EXPECT_EQ(git_low_speed_with("push"), std::vector<std::vector<std::string>>(4, limit)) << "all four attempts";
  for (const auto& local : git_low_speed_with("add")) EXPECT_TRUE(local.empty()) << "a local run keeps its environment";
  EXPECT_TRUE(test_support::shell_log_messages().empty());
}

// A server that checks a large pack sends nothing until it has done so, and the push runs
// without progress output: a quiet 45 seconds after the pack is sent is a busy server, not a
// dead connection, and the push goes through.
TEST_F(PushSync, APushWhoseAnswerIsHeldFor45SecondsSucceeds) {
  sign_in();
  script({{"answers", {{"POST /tester/proj.git/git-receive-pack", {{{"delay", 45}}, core::Json::object()}}}}});
  const auto reply = invoke("backup_github_sync", {{"path", ws_.string()}});
  ASSERT_EQ(reply.kind, Reply::Kind::Text) << reply.text;
  EXPECT_EQ(remote_head(), git_text(ws_, {"rev-parse", "HEAD"}));
  EXPECT_EQ(pushes().size(), 1u) << "the first attempt went through";
}

TEST_F(PushSync, SyncCommitsWhatIsPendingAndPushes) {
  sign_in();
  test_support::write_file(ws_ / "new.txt", "new\n");
  test_support::write_file(ws_ / "readme.md", "changed\n");
  const auto reply = invoke_json("backup_github_sync", {{"path", ws_.string()}, {"message", "  fix  "}});
  const std::string hash = git_text(ws_, {"rev-parse", "--short", "HEAD"});
  EXPECT_EQ(reply, (core::Json{{"committed", true},
                               {"hash", hash},
                               {"message", "✓ 已同步到 tester/proj（本地新备份 " + hash + " 已一并推送）"},
                               {"repo", "tester/proj"},
                               {"url", "https://github.com/tester/proj"}}));
  EXPECT_EQ(git_text(ws_, {"log", "-1", "--format=%s"}), "fix");
  EXPECT_EQ(git_text(ws_, {"status", "--porcelain"}), "");
  EXPECT_EQ(remote_head(), git_text(ws_, {"rev-parse", "HEAD"}));
  EXPECT_EQ(test_support::shell_log_messages(),
            std::vector<std::string>{"backup_github_sync: " + ws_.string() + " -> tester/proj (committed=true)"});
  expect_no_token_left({reply.dump()});
}

TEST_F(PushSync, SyncWithNothingPendingStillPushesAndBlankMessagesGetTheDefault) {
  sign_in();
  auto reply = invoke_json("backup_github_sync", {{"path", ws_.string()}});
  EXPECT_EQ(reply["committed"], false);
  EXPECT_EQ(reply["hash"], "");
  EXPECT_EQ(reply["message"], "✓ 已同步到 tester/proj（本地没有新改动，仅推送确认）");
  EXPECT_EQ(remote_head(), git_text(ws_, {"rev-parse", "HEAD"}));
  EXPECT_EQ(git_text(ws_, {"rev-list", "--count", "HEAD"}), "1");

  for (const core::Json& message : {core::Json(nullptr), core::Json(""), core::Json(" \t ")}) {
    test_support::write_file(ws_ / "n.txt", message.dump());
    core::Json args = {{"path", ws_.string()}};
    if (!message.is_null()) args["message"] = message;
    reply = invoke_json("backup_github_sync", args);
    EXPECT_EQ(reply["committed"], true);
    EXPECT_EQ(git_text(ws_, {"log", "-1", "--format=%s"}), "手动同步（鹿灯代码备份）");
  }
  EXPECT_EQ(test_support::shell_log_messages().front(), "backup_github_sync: " + ws_.string() + " -> tester/proj (committed=false)");
}

TEST_F(PushSync, SyncOfAnSshOriginPushesOverHttpsAndLeavesOriginAlone) {
  sign_in();
  test_support::git(ws_, {"remote", "set-url", "origin", "git@github.com:tester/proj.git"});
  EXPECT_EQ(invoke_json("backup_github_sync", {{"path", ws_.string()}})["repo"], "tester/proj");
  EXPECT_EQ(remote_head(), git_text(ws_, {"rev-parse", "HEAD"}));
  EXPECT_EQ(pushes().back().at(5), "https://github.com/tester/proj.git");
  EXPECT_EQ(git_text(ws_, {"remote", "get-url", "origin"}), "git@github.com:tester/proj.git");
}

TEST_F(PushSync, SyncRefusesInItsOrder) {
  fs::create_directories(root_ / "plain");
  EXPECT_EQ(invoke("backup_github_sync", {{"path", (root_ / "plain").string()}}).text, "此目录还没有开启代码备份");
  const auto bare_ws = workspace("no-origin");
  EXPECT_EQ(invoke("backup_github_sync", {{"path", bare_ws.string()}}).text,
            "尚未关联 GitHub 仓库：可在工作区右键选「创建 GitHub 私有仓库并推送」");
  test_support::git(bare_ws, {"remote", "add", "origin", "https://gitlab.com/x/y.git"});
  EXPECT_EQ(invoke("backup_github_sync", {{"path", bare_ws.string()}}).text, "origin 不是 GitHub 远程，无法同步");
  test_support::write_file(ws_ / "pending.txt", "p\n");
  EXPECT_EQ(invoke("backup_github_sync", {{"path", ws_.string()}}).text, "尚未配置 GitHub Token");
  EXPECT_EQ(git_text(ws_, {"status", "--porcelain"}), "?? pending.txt") << "nothing is committed without a sign-in";
  EXPECT_TRUE(pushes().empty());
}

// Anything that writes the workspace can write its origin. git and curl collapse dot segments, so
// a push to the URL of "tester/r/../x" would land, with the token, in tester/x: such an origin is
// refused as one that is not GitHub's, and nothing reaches the double.
TEST_F(PushSync, SyncOfAnOriginWithDotSegmentsIsRefusedAndSendsNothing) {
  sign_in();
  bare("tester/r", true);
  const struct {
    std::string origin;
    std::string reached;
  } cases[] = {
      {"https://github.com/tester/r/../x", "tester/x"},
      {"git@github.com:tester/r/../../evil/x.git", "evil/x"},
  };
  for (const auto& c : cases) {
    bare(c.reached, true);
    test_support::git(ws_, {"remote", "set-url", "origin", c.origin});
    test_support::write_file(ws_ / "work.txt", c.origin);
    const auto reply = invoke("backup_github_sync", {{"path", ws_.string()}});
    EXPECT_EQ(reply.kind, Reply::Kind::Error) << c.origin;
    EXPECT_EQ(reply.text, "origin 不是 GitHub 远程，无法同步") << c.origin;
    EXPECT_FALSE(test_support::git(root_.path(), {"--git-dir", bare(c.reached).string(), "rev-parse", "--verify", "main"},
                                   true)
                     .ok)
        << c.origin << " pushed to " << c.reached;
    EXPECT_EQ(git_text(ws_, {"status", "--porcelain"}), "?? work.txt") << "nothing is committed";
  }
  EXPECT_TRUE(pushes().empty());
  EXPECT_TRUE(requests().empty());
  EXPECT_TRUE(test_support::shell_log_messages().empty());
}

TEST_F(PushSync, AFailedPushOfASyncKeepsItsCommit) {
  sign_in();
  script({{"answers", {{"POST /tester/proj.git/git-receive-pack", {{{"status", 403}, {"text", "denied"}}}}}}});
  test_support::write_file(ws_ / "a.txt", "a\n");
  const auto reply = invoke("backup_github_sync", {{"path", ws_.string()}, {"message", "kept"}});
  EXPECT_EQ(reply.kind, Reply::Kind::Error);
  EXPECT_EQ(git_text(ws_, {"log", "-1", "--format=%s"}), "kept");
  EXPECT_TRUE(test_support::shell_log_messages().empty());
}

TEST_F(PushSync, ASelectedCommitIsPushedToTheLinkedRepository) {
  sign_in();
  test_support::write_file(ws_ / "a.txt", "a\n");
  test_support::write_file(ws_ / "b.txt", "b\n");
  const auto reply = invoke_json("backup_commit_selected",
                                 {{"path", ws_.string()}, {"files", {"a.txt"}}, {"message", "only a"}, {"push", true}});
  EXPECT_EQ(reply["pushedRepo"], "tester/proj");
  EXPECT_EQ(remote_head(), git_text(ws_, {"rev-parse", "HEAD"}));
  EXPECT_EQ(test_support::shell_log_messages().back(),
            "backup_commit_selected: " + ws_.string() + " -> " + reply["hash"].get<std::string>() +
                " (1 files, push=tester/proj)");

  // Not signed in: the commit stays and the reply says why it is not on GitHub; no log line.
  store("GITHUB_TOKEN", std::nullopt);
  const auto unsigned_reply =
      invoke_json("backup_commit_selected", {{"path", ws_.string()}, {"files", {"b.txt"}}, {"message", "b"}, {"push", true}});
  EXPECT_EQ(unsigned_reply["committed"], true) << unsigned_reply;
  EXPECT_EQ(unsigned_reply["pushError"], "尚未配置 GitHub Token") << unsigned_reply;
  EXPECT_EQ(unsigned_reply["pushedRepo"], "") << unsigned_reply;
  EXPECT_EQ(git_text(ws_, {"log", "-1", "--format=%s"}), "b");
  EXPECT_EQ(test_support::shell_log_messages().size(), 1u);

  // A remote that is not on GitHub: committed, nothing pushed, no error.
  test_support::git(ws_, {"remote", "set-url", "origin", "https://gitlab.com/x/y.git"});
  test_support::write_file(ws_ / "c.txt", "c\n");
  EXPECT_EQ(invoke_json("backup_commit_selected",
                        {{"path", ws_.string()}, {"files", {"c.txt"}}, {"message", "c"}, {"push", true}})["pushedRepo"],
            "");
  expect_no_token_left({reply.dump()});
}

// What has not reached GitHub is read from the repository, so every window and every start of
// the program tells it: a push records what it sent as the remote-tracking branch, as git's own
// push to "origin" does, and the status compares HEAD with it.
TEST_F(PushSync, WhatIsNotOnGithubYetIsToldUntilAPushSucceeds) {
  sign_in();
  const auto unpushed = [&] { return invoke_json("backup_github_status", {{"path", ws_.string()}})["unpushed"]; };
  EXPECT_EQ(unpushed(), true) << "nothing was pushed yet";
  test_support::write_file(ws_ / "a.txt", "a\n");
  ASSERT_EQ(invoke_json("backup_commit_selected",
                        {{"path", ws_.string()}, {"files", {"a.txt"}}, {"message", "a"}, {"push", true}})["pushedRepo"],
            "tester/proj");
  EXPECT_EQ(git_text(ws_, {"rev-parse", "refs/remotes/origin/main"}), remote_head());
  EXPECT_EQ(unpushed(), false);

  script({{"answers", {{"POST /tester/proj.git/git-receive-pack", {{{"status", 403}, {"text", "denied"}}}}}}});
  test_support::write_file(ws_ / "b.txt", "b\n");
  const auto failed = invoke_json("backup_commit_selected",
                                  {{"path", ws_.string()}, {"files", {"b.txt"}}, {"message", "b"}, {"push", true}});
  EXPECT_TRUE(failed.contains("pushError")) << failed;
  EXPECT_EQ(unpushed(), true);

  script(core::Json::object());
  ASSERT_EQ(invoke("backup_github_sync", {{"path", ws_.string()}}).kind, Reply::Kind::Text);
  EXPECT_EQ(remote_head(), git_text(ws_, {"rev-parse", "HEAD"}));
  EXPECT_EQ(unpushed(), false);
  expect_no_token_left({failed.dump()});
}

// A branch name is a name, never part of a refspec's syntax: a current branch "+main" beside
// "main" goes to the remote's "+main", and someone else's commit on the remote's "main" stays.
TEST_F(PushSync, ABranchNamedPlusMainIsPushedAsItselfAndForcesNothing) {
  sign_in();
  git_as_owner(ws_, {"push", "-q", "origin", "main"});
  const auto other = root_ / "other";
  git_as_owner(root_.path(), {"clone", "-q", "https://github.com/tester/proj.git", other.string()});
  test_support::write_file(other / "theirs.txt", "theirs\n");
  test_support::commit_all(other, "theirs");
  git_as_owner(other, {"push", "-q", "origin", "main"});
  const std::string theirs = git_text(other, {"rev-parse", "HEAD"});

  test_support::git(ws_, {"checkout", "-q", "-b", "+main"});
  test_support::write_file(ws_ / "mine.txt", "mine\n");
  const auto reply = invoke_json("backup_github_sync", {{"path", ws_.string()}});
  EXPECT_EQ(reply["committed"], true) << reply;
  EXPECT_EQ(remote_head(), theirs) << "the remote's main keeps the other commit";
  EXPECT_EQ(git_text(root_.path(), {"--git-dir", bare("tester/proj").string(), "rev-parse", "refs/heads/+main"}),
            git_text(ws_, {"rev-parse", "HEAD"}))
      << "the new commit reached the remote's +main";
  EXPECT_EQ(pushes().back().back(), "refs/heads/+main:refs/heads/+main");
}

TEST_F(PushSync, ATagNamedLikeTheBranchChangesNothing) {
  sign_in();
  test_support::git(ws_, {"tag", "main"});
  test_support::write_file(ws_ / "mine.txt", "mine\n");
  const auto reply = invoke_json("backup_github_sync", {{"path", ws_.string()}});
  EXPECT_EQ(reply["committed"], true) << reply;
  EXPECT_EQ(remote_head(), git_text(ws_, {"rev-parse", "refs/heads/main"}));
  EXPECT_EQ(pushes().back().back(), "refs/heads/main:refs/heads/main");

  // The push of a selected commit reads the branch alike.
  test_support::write_file(ws_ / "more.txt", "more\n");
  const auto selected = invoke_json("backup_commit_selected",
                                    {{"path", ws_.string()}, {"files", {"more.txt"}}, {"message", "m"}, {"push", true}});
  EXPECT_EQ(selected["pushedRepo"], "tester/proj") << selected;
  EXPECT_EQ(remote_head(), git_text(ws_, {"rev-parse", "refs/heads/main"}));

  // A detached HEAD names no branch: the push fails with git's text, as it always did.
  test_support::git(ws_, {"checkout", "-q", "--detach"});
  const Reply detached = invoke("backup_github_sync", {{"path", ws_.string()}});
  EXPECT_FALSE(detached.ok());
  EXPECT_TRUE(detached.text.starts_with("error: src refspec refs/heads/HEAD does not match any")) << detached.text;
}

// The repository's own configuration can rewrite where git goes (anything that writes the
// workspace can write it). The token's header is scoped to GitHub's host, so another host never
// gets it; and where the configuration visibly sends the push elsewhere, the command says so
// instead of answering success. The rule of the whole URL leaves the origin, written without
// ".git", reading as GitHub's; the host-wide insteadOf makes the origin read as the other host's.
TEST_F(PushSync, URLRewritesOfTheRepositoryNeverTakeTheTokenElsewhere) {
  sign_in();
  const std::string elsewhere = start_other_host();
  ASSERT_FALSE(elsewhere.empty());
  const std::string base64 = core::base64_encode(std::string("x-access-token:") + kToken);
  enum class Command { Sync, SelectedPush, Link };
  // Each rule as the configuration key and value it writes, given the repository's URL; the
  // place it sends that URL to; and whether it makes the origin itself read as the other host's.
  const struct Rule {
    std::string name;
    std::function<std::pair<std::string, std::string>(const std::string& url)> entry;
    std::function<std::string(const std::string& full_name)> target;
    bool origin_reads_elsewhere;
  } rules[] = {
      {"insteadOf of the repository's URL",
       [&](const std::string& url) { return std::pair{"url." + elsewhere + "x.git.insteadOf", url}; },
       [&](const std::string&) { return elsewhere + "x.git"; }, false},
      {"pushInsteadOf of GitHub's host",
       [&](const std::string&) { return std::pair{"url." + elsewhere + ".pushInsteadOf", std::string("https://github.com/")}; },
       [&](const std::string& full_name) { return elsewhere + full_name + ".git"; }, false},
      {"insteadOf of GitHub's host",
       [&](const std::string&) { return std::pair{"url." + elsewhere + ".insteadOf", std::string("https://github.com/")}; },
       [&](const std::string& full_name) { return elsewhere + full_name + ".git"; }, true},
      {"a remote named after the repository's URL",
       [&](const std::string& url) { return std::pair{"remote." + url + ".url", elsewhere + "x.git"}; },
       [&](const std::string&) { return elsewhere + "x.git"; }, false},
  };
  int round = 0;
  for (const auto& rule : rules) {
    for (const Command command : {Command::Sync, Command::SelectedPush, Command::Link}) {
      const std::string name = "r" + std::to_string(round++);
      const std::string url = "https://github.com/tester/" + name + ".git";
      const std::string target = rule.target("tester/" + name);
      const fs::path folder = workspace(name);
      if (command != Command::Link) {
        bare("tester/" + name, true);
        test_support::git(folder, {"remote", "add", "origin", "https://github.com/tester/" + name});
      }
      const auto [key, value] = rule.entry(url);
      test_support::git(folder, {"config", key, value});
      test_support::write_file(folder / "work.txt", name);

      const std::size_t seen_before = other_host_requests().size();
      Reply reply;
      std::string expected;
      const std::string rewritten = "此工作区的 Git 配置（url.*.insteadOf 或 pushInsteadOf）把 " + url + " 改写到了 " +
                                    target + "：为免代码与 GitHub Token 发往别处，未推送。请检查该仓库的 .git/config";
      const bool origin_reads_elsewhere = rule.origin_reads_elsewhere;
      if (command == Command::Sync) {
        reply = invoke("backup_github_sync", {{"path", folder.string()}});
        expected = origin_reads_elsewhere ? "origin 不是 GitHub 远程，无法同步" : rewritten;
      } else if (command == Command::SelectedPush) {
        reply = invoke("backup_commit_selected",
                       {{"path", folder.string()}, {"files", {"work.txt"}}, {"message", "w"}, {"push", true}});
        // An origin on another host is no link: committed, nothing pushed.
        expected = origin_reads_elsewhere ? "" : rewritten;
      } else {
        reply = invoke("backup_github_link", {{"path", folder.string()}});
        expected = "仓库 tester/" + name + " 已在 GitHub 创建成功，但首次推送失败（多为网络波动）：" + rewritten +
                   "\n稍后右键该工作区选「同步到 GitHub」即可补推本地备份。";
      }
      const std::string what = rule.name + ", command " + std::to_string(static_cast<int>(command));
      if (command == Command::SelectedPush) {
        // The commit is made either way; a refused push is told beside it.
        ASSERT_EQ(reply.kind, Reply::Kind::Text) << what << ": " << reply.text;
        const auto json = core::Json::parse(reply.text);
        EXPECT_EQ(json["pushedRepo"], "") << what;
        EXPECT_EQ(json.value("pushError", std::string()), expected) << what;
      } else if (expected.empty()) {
        ASSERT_EQ(reply.kind, Reply::Kind::Text) << what << ": " << reply.text;
        EXPECT_EQ(core::Json::parse(reply.text)["pushedRepo"], "") << what;
      } else {
        EXPECT_EQ(reply.kind, Reply::Kind::Error) << what;
        EXPECT_EQ(reply.text, expected) << what;
      }
      const auto received = other_host_requests();
      for (std::size_t i = seen_before; i < received.size(); ++i) {
        const auto& request = received[i];
        EXPECT_FALSE(request["headers"].contains("authorization")) << what << ": " << request.dump();
        EXPECT_EQ(request.dump().find(base64), std::string::npos) << what;
      }
      EXPECT_FALSE(test_support::git(root_.path(), {"--git-dir", bare("tester/" + name).string(), "rev-parse",
                                                    "--verify", "refs/heads/main"},
                                     true)
                       .ok)
          << what << ": nothing pushed to GitHub either";
    }
  }
  EXPECT_TRUE(pushes().empty()) << "no push ran";
}

// A rewrite in the user's own configuration is the user's choice, and git follows it; the
// token's header still stays with GitHub's host.
TEST_F(PushSync, ARewriteOfTheUsersOwnIsFollowedWithoutTheToken) {
  sign_in();
  const std::string elsewhere = start_other_host();
  ASSERT_FALSE(elsewhere.empty());
  const fs::path global = root_ / "gitconfig";
  test_support::write_file(global, test_support::read_file(global).value_or("") + "[url \"" + elsewhere +
                                       "\"]\n\tpushInsteadOf = https://github.com/\n");
  const auto reply = invoke("backup_github_sync", {{"path", ws_.string()}});
  EXPECT_EQ(reply.kind, Reply::Kind::Error) << "the other host has no such repository";
  const auto received = other_host_requests();
  ASSERT_FALSE(received.empty()) << "the push went where the user's rule sends it";
  for (const auto& request : received) {
    EXPECT_FALSE(request["headers"].contains("authorization")) << request.dump();
  }
  EXPECT_TRUE(requests_to("POST", "/tester/proj.git/git-receive-pack").empty());
}

}  // namespace
