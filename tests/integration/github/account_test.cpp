// Sign-in by token, sign-out, status and organisations against the double.

#include <gtest/gtest.h>

#include "integration/github/github_world.h"

namespace {
using namespace github_test;
using test_support::invoke;
using test_support::invoke_json;
using test_support::Reply;

// Adds nothing to GithubWorld; it gives these tests their suite name.
class Account : public GithubWorld {};

TEST_F(Account, ConnectChecksThePastedTokenAndStoresItTrimmed) {
  // The blanks and the line feed around the token stand for a careless paste; they may reach
  // neither the store nor the request header checked below.
  const auto reply = invoke_json("backup_github_connect", {{"token", std::string("  ") + kToken + "\n"}});
  EXPECT_EQ(reply, (core::Json{{"login", kLogin}}));
  EXPECT_EQ(stored("GITHUB_TOKEN"), kToken);
  EXPECT_EQ(stored("GITHUB_LOGIN"), kLogin);
  EXPECT_EQ(requests_to("GET", "/user")[0]["headers"]["authorization"], std::string("Bearer ") + kToken);
  // Comparing the whole list shows that the sign-in logs exactly one line, which names the login
  // and not the token.
  EXPECT_EQ(test_support::shell_log_messages(), std::vector<std::string>{"backup_github_connect: ok login=tester"});
}

// The login is GitHub's text: a line break in it is written escaped, so the sign-in's log line
// stays one line and no line of the answer's choosing appears.
TEST_F(Account, ALoginWithALineBreakWritesOneLogLine) {
  const std::string login = "tester\n00:00:00.000 #0042 backup_github_delete_repo: forged";
  script({{"login", login}});
  // The reply carries the login unchanged, with its real line feed; only the log line below has it
  // as a backslash and an n.
  EXPECT_EQ(invoke_json("backup_github_connect", {{"token", kToken}}), (core::Json{{"login", login}}));
  EXPECT_EQ(test_support::shell_log_messages(),
            std::vector<std::string>{"backup_github_connect: ok login=tester\\n00:00:00.000 #0042 backup_github_delete_repo: forged"});
}

TEST_F(Account, ConnectFailuresLeaveNothingStored) {
  EXPECT_EQ(invoke("backup_github_connect", {{"token", " \t "}}).text, "Token 不能为空");
  // This has to come before the other cases, which do send requests: a blank token is refused
  // without asking GitHub.
  EXPECT_TRUE(requests().empty());

  EXPECT_EQ(invoke("backup_github_connect", {{"token", "gho_wrong"}}).text, "Token 无效或已过期（GitHub 返回 401）");

  // A status of 200 is not enough; an answer without a login also fails the sign-in.
  script({{"answers", {{"GET /user", {{{"status", 200}, {"json", {{"id", 1}}}}}}}}});
  EXPECT_EQ(invoke("backup_github_connect", {{"token", kToken}}).text, "GitHub 响应缺少 login 字段");

  script({{"answers", {{"GET /user", {{{"drop", true}}}}}}});
  EXPECT_EQ(invoke("backup_github_connect", {{"token", kToken}}).text, "无法连接 GitHub：curl: (56) Recv failure: Connection reset by peer");

  script({{"answers", {{"GET /user", {{{"status", 502}, {"text", "Bad gateway"}}}}}}});
  EXPECT_EQ(invoke("backup_github_connect", {{"token", kToken}}).text, "验证失败（HTTP 502）：Bad gateway");
  // Checked once after all five failures: nothing here removes a token, so one stored by an
  // earlier case would still show.
  EXPECT_EQ(stored("GITHUB_TOKEN"), std::nullopt);
  EXPECT_TRUE(test_support::shell_log_messages().empty());
}

TEST_F(Account, DisconnectForgetsTokenAndLoginOnlyAndCanRunTwice) {
  sign_in();
  store("GITHUB_CLIENT_ID", "Iv1.0123456789abcdef");
  store("GITHUB_DEFAULT_TARGET", "acme");
  // The second round finds nothing left to remove and must still answer with the same plain text,
  // not an error.
  for (int round = 0; round < 2; ++round) {
    const auto reply = invoke("backup_github_disconnect", {});
    EXPECT_EQ(reply.kind, Reply::Kind::Text);
    EXPECT_EQ(reply.text, "已断开 GitHub 连接（仅清除本机 Token，云端仓库不受影响）");
  }
  EXPECT_EQ(stored("GITHUB_TOKEN"), std::nullopt);
  EXPECT_EQ(stored("GITHUB_LOGIN"), std::nullopt);
  EXPECT_EQ(stored("GITHUB_CLIENT_ID"), "Iv1.0123456789abcdef");
  EXPECT_EQ(stored("GITHUB_DEFAULT_TARGET"), "acme");
  // The empty path stands for no folder: the status still answers, with empty branch and repo.
  EXPECT_EQ(invoke_json("backup_github_status", {{"path", ""}}),
            (core::Json{{"branch", ""}, {"connected", false}, {"credentialStore", "系统密钥环（Secret Service）"},
                        {"login", ""}, {"repo", ""}, {"unpushed", false}}));
}

TEST_F(Account, StatusReadsTheLinkAndBranchOfTheFolder) {
  sign_in();
  const auto linked = workspace("linked");
  test_support::git(linked, {"remote", "add", "origin", "git@github.com:acme/site.git"});
  test_support::git(linked, {"checkout", "-q", "-b", "feature/x"});
  const auto elsewhere = workspace("elsewhere");
  // A remote on another host is no GitHub link, so its row expects an empty repo and nothing
  // unpushed, but still the branch.
  test_support::git(elsewhere, {"remote", "add", "origin", "https://gitlab.com/acme/site.git"});
  const auto plain = workspace("plain");
  // A folder without a repository, a plain file and a path that does not exist all have to give
  // empty fields instead of an error.
  std::filesystem::create_directories(root_ / "no-repo");
  test_support::write_file(root_ / "a-file", "x");

  // A link that nothing was pushed or fetched through has all its commits still to send.
  const struct {
    std::string path;
    std::string repo;
    std::string branch;
    // Only the linked row sets this; the other rows leave it out and expect false.
    bool unpushed = false;
  } cases[] = {
      {linked.string(), "acme/site", "feature/x", true},
      {elsewhere.string(), "", "main"},
      {plain.string(), "", "main"},
      {(root_ / "no-repo").string(), "", ""},
      {(root_ / "a-file").string(), "", ""},
      {(root_ / "missing").string(), "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(invoke_json("backup_github_status", {{"path", c.path}}),
              (core::Json{{"branch", c.branch}, {"connected", true}, {"credentialStore", "系统密钥环（Secret Service）"},
                          {"login", kLogin}, {"repo", c.repo}, {"unpushed", c.unpushed}}))
        << c.path;
  }
}

TEST_F(Account, OrgsListsWhatGithubGivesWithTheStoredOwner) {
  EXPECT_EQ(invoke("backup_github_orgs", {}).text, "尚未配置 GitHub Token");
  sign_in();
  EXPECT_EQ(invoke_json("backup_github_orgs", {}), (core::Json{{"current", ""}, {"orgs", core::Json::array()}}));
  // The query is part of the check: the list is asked for with 100 entries to a page.
  EXPECT_EQ(requests_to("GET", "/user/orgs")[0]["path"], "/user/orgs?per_page=100");

  // The null name must come back as an empty string, and the id must not appear in the reply.
  script({{"orgs", core::Json::parse(R"([{"login":"acme","name":"Acme","id":2},{"login":"nameless","name":null}])")}});
  // The stored owner has blanks around it, and the reply is expected to give it trimmed as "acme".
  store("GITHUB_DEFAULT_TARGET", " acme ");
  EXPECT_EQ(invoke_json("backup_github_orgs", {}),
            core::Json::parse(R"({"current":"acme","orgs":[{"login":"acme","name":"Acme"},{"login":"nameless","name":""}]})"));

  // The double does not accept this token. The expected text asks for the token to be saved again,
  // unlike the one the sign-in gives for a 401.
  sign_in("gho_revoked");
  EXPECT_EQ(invoke("backup_github_orgs", {}).text, "Token 无效或已过期，请重新保存");
  // Back to the accepted token, so that the failure below comes from the scripted 403 and not from
  // the token.
  sign_in();
  script({{"answers", {{"GET /user/orgs", {{{"status", 403}, {"text", "forbidden"}}}}}}});
  EXPECT_EQ(invoke("backup_github_orgs", {}).text, "获取组织列表失败（HTTP 403）：forbidden");
}

}  // namespace
