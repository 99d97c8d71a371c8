// The client id and the default owner in the real credential store, through the command driver.

#include <gtest/gtest.h>

#include "github/github_settings.h"
#include "integration/github/github_world.h"

namespace {
using namespace github_test;
using test_support::invoke;
using test_support::Reply;

// The fixture adds nothing to GithubWorld. Commands run through invoke and meet the input checks,
// while store and stored work on the raw credential entry, so a test can plant a value that the
// command would refuse and see the exact text that was saved.
class Settings : public GithubWorld {};

TEST_F(Settings, ClientIdIsConfiguredEvenWhenNeverSetAndTheStoredOneIsTrimmed) {
  EXPECT_EQ(invoke("backup_github_clientid_get", {}).text, R"({"configured":true})");
  EXPECT_EQ(github::github_client_id_get().value(), github::builtin_client_id());
  // A stored id of spaces trims to nothing and counts as unset, so the getter falls back to the
  // built-in id.
  store("GITHUB_CLIENT_ID", "   ");
  EXPECT_EQ(github::github_client_id_get().value(), github::builtin_client_id());
  store("GITHUB_CLIENT_ID", "  Iv1.0123456789abcdef \n");
  EXPECT_EQ(github::github_client_id_get().value(), "Iv1.0123456789abcdef");
}

TEST_F(Settings, ClientIdSetStoresOnlyWellFormedIds) {
  const std::string refused = "client_id 格式不对：应为 GitHub OAuth App 的 Client ID（Iv1.xxxx 或 20 位十六进制）";
  // The id of 65 characters is one over the limit, since 64 pass below. The last four are long
  // enough, so it is the hyphen, underscore, inner space or non-ASCII letter that fails them.
  const std::string refused_ids[] = {"",
                                     "   ",
                                     "abc",
                                     std::string(65, 'a'),
                                     "0123456789abcdef-0123",
                                     "0123456789abcdef_0123",
                                     "0123456789 abcdef0123",
                                     "0123456789abcdef0123é"};
  for (const auto& id : refused_ids) {
    const auto reply = invoke("backup_github_clientid_set", {{"clientId", id}});
    EXPECT_EQ(reply.kind, Reply::Kind::Error) << id;
    EXPECT_EQ(reply.text, refused) << id;
  }
  // This has to come before the first successful save, because only then does an absent entry
  // prove that no refused id was written.
  EXPECT_EQ(stored("GITHUB_CLIENT_ID"), std::nullopt);

  // The client id is trimmed before it is saved, unlike the default target, which keeps its spaces
  // in the store.
  const auto saved = invoke("backup_github_clientid_set", {{"clientId", "\t 0123456789abcdef0123  "}});
  EXPECT_EQ(saved.kind, Reply::Kind::Text);
  EXPECT_EQ(saved.text, "已保存 Client ID，可以开始登录");
  EXPECT_EQ(stored("GITHUB_CLIENT_ID"), "0123456789abcdef0123");
  for (const auto& id : {std::string(16, '1'), std::string(64, 'x'), std::string("Iv1.0123456789abcdef")}) {
    EXPECT_TRUE(invoke("backup_github_clientid_set", {{"clientId", id}}).ok()) << id;
    EXPECT_EQ(stored("GITHUB_CLIENT_ID"), id);
  }
}

TEST_F(Settings, DefaultTargetIsStoredUnchangedReadTrimmedAndEmptyDeletesIt) {
  auto reply = invoke("backup_github_set_default_target", {{"target", ""}});
  EXPECT_EQ(reply.kind, Reply::Kind::Nothing) << reply.text;  // nothing to delete: still fine

  reply = invoke("backup_github_set_default_target", {{"target", "  acme  "}});
  EXPECT_EQ(reply.kind, Reply::Kind::Nothing) << reply.text;
  EXPECT_EQ(stored("GITHUB_DEFAULT_TARGET"), "  acme  ");
  EXPECT_EQ(github::github_default_target_get(), "acme");

  // A blank entry and a missing one both read as the empty string.
  store("GITHUB_DEFAULT_TARGET", "   ");
  EXPECT_EQ(github::github_default_target_get(), "");

  reply = invoke("backup_github_set_default_target", {{"target", ""}});
  EXPECT_EQ(reply.kind, Reply::Kind::Nothing);
  EXPECT_EQ(stored("GITHUB_DEFAULT_TARGET"), std::nullopt);
  EXPECT_EQ(github::github_default_target_get(), "");
}

// The default owner goes into the path of a token-bearing request: only a GitHub account name
// may be stored, and a stored value that is none reads as the personal account.
TEST_F(Settings, DefaultTargetTakesOnlyAGithubAccountName) {
  const std::string refused = "默认目标格式不正确：应为 GitHub 账号名或组织名（字母、数字和单个连字符，最多 39 位）";
  // A valid value is planted first, so that each refusal can be seen to leave the earlier target
  // in place.
  store("GITHUB_DEFAULT_TARGET", "acme");
  for (const std::string& target : std::vector<std::string>{"../repos/victim/project/forks?x=", "acme/repos", "-acme",
                                                              "acme-", "ac--me", "ac me", "组织", std::string(40, 'a'), "acme?x=1"}) {
    const auto reply = invoke("backup_github_set_default_target", {{"target", target}});
    EXPECT_EQ(reply.kind, Reply::Kind::Error) << target;
    EXPECT_EQ(reply.text, refused) << target;
    EXPECT_EQ(stored("GITHUB_DEFAULT_TARGET"), "acme") << target;
  }
  // The limit is 39 characters: 39 pass here and 40 fail above. Outer spaces don't count against
  // the name but are stored with it, and a blank target is stored too, since only the empty string
  // deletes the entry.
  for (const std::string& target : std::vector<std::string>{"a", std::string(39, 'z'), " my-org-2 ", "   "}) {
    EXPECT_EQ(invoke("backup_github_set_default_target", {{"target", target}}).kind, Reply::Kind::Nothing) << target;
    EXPECT_EQ(stored("GITHUB_DEFAULT_TARGET"), target);
  }
  // Writing past the command shows that the getter checks the name again when reading. " a--b "
  // trims to "a--b", whose double hyphen still fails, so the result is empty.
  store("GITHUB_DEFAULT_TARGET", "../repos/victim/project/forks?x=");
  EXPECT_EQ(github::github_default_target_get(), "");
  store("GITHUB_DEFAULT_TARGET", " a--b ");
  EXPECT_EQ(github::github_default_target_get(), "");
}

TEST_F(Settings, TheLoginAloneIsNoSignIn) {
  store("GITHUB_TOKEN", "ghp_login_alone");
  EXPECT_EQ(github::github_token_get().value(), "ghp_login_alone");
  // A missing login gives the same error text as a missing token, although the token is present
  // here.
  EXPECT_EQ(github::github_login_get().error(), "尚未配置 GitHub Token");
  // Storing nullopt removes the entry, which leaves the login as the only one.
  store("GITHUB_TOKEN", std::nullopt);
  store("GITHUB_LOGIN", "someone");
  EXPECT_EQ(github::github_token_get().error(), "尚未配置 GitHub Token");
  EXPECT_EQ(github::github_login_get().value(), "someone");
}

}  // namespace
